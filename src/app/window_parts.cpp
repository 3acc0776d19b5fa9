#include "app/window_parts.h"

#include "app/main_page.h"

std::unique_ptr<TWindowPage> MakeWindowPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window,
                                            const std::string& agentFolder) {
  return std::make_unique<TPageSide<TMainPage>>(host, settings, window, agentFolder);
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
