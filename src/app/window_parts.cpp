#include "app/window_parts.h"

#include "app/main_page.h"

std::unique_ptr<TWindowPage> MakeWindowPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window,
                                            const std::string& agentFolder) {
  return std::make_unique<TPageSide<TMainPage>>(host, settings, window, agentFolder);
}

// --- the operations of tasks ---
// Empty until the application's operation set is part of the build: every
// operation the brain asks for then answers "not available", never a made-up
// success.
TAgentOps MakeAppOps(TSettingsStore& settings) {
  (void)settings;
  return TAgentOps{};
}

// --- local models and downloads ---
namespace {

// No local model server and no download engine exist in this build, so none
// runs: closing the window ends the program, and nothing is waited for.
class TNoLocalModels final : public TModelRuntime {
 public:
  bool BrainIsLocal() override { return false; }
  bool GrounderIsLocal() override { return false; }
  bool DownloadRunning() override { return false; }
  bool LocalBrainMissing() override { return true; }
  void CancelDownloadForExit() override {}
};

}  // namespace

std::unique_ptr<TModelRuntime> MakeModelRuntime(TSettingsStore& settings) {
  (void)settings;
  return std::make_unique<TNoLocalModels>();
}
