// The local models of "agent-cli run": the main window's model runtime
// without a page. Only the servers are used; downloads and the machine report
// belong to the program's window.
#include <memory>

#include "agent/chat_client.h"
#include "app/app_models.h"
#include "app/app_data_folder.h"
#include "app/cli_run.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "models/catalogue.h"
#include "models/local_models.h"

namespace {

class TRunLocalModels final : public TRunModels {
 public:
  TRunLocalModels(TSettingsStore& settings, const std::string& agentFolder,
                  std::function<void(const std::string& kind, const std::string& text)> say)
      : settings_(settings), say_(say) {
    TAppModelsSetup setup;
    setup.settings = &settings;
    setup.programFolder = ParentFolder(agentFolder);
    setup.programBuild = BuildNumberOf(kAgentVersion);
    TAppModelsHooks& hooks = setup.hooks;
    hooks.pageReady = [] { return false; };
    hooks.showNote = [say](const std::string& text) { say("note", text); };
    hooks.postTaskError = [say](const std::string& text) { say("error", text); };
    hooks.setModelsLoading = [say](bool on, const std::string& label) {
      if (on) say("phase", "Loading " + label);
    };
    hooks.pumpMessages = [] { PumpMainThread(0); };
    // A restart during the task applies the settings again for the servers;
    // the session keeps the addresses it has (they do not change).
    hooks.applySettings = [&settings](const TApplyHooks& applyHooks) {
      (void)ApplyConfig(settings.Document(), settings.Locality(), applyHooks);
    };
    hooks.post = [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); };
    hooks.appDataFolder = [] { return AppDataFolder(); };
    models_ = std::make_unique<TAppModels>(std::move(setup));
    // A local brain that dies during the task is restarted once, as in the window.
    TAppModels* models = models_.get();
    SetRestartCrashedBrain([models] { return models->BrainIsLocal() && models->RestartCrashedBrain(); });
  }

  ~TRunLocalModels() override { SetRestartCrashedBrain({}); }

  TApplyHooks ApplyHooks() override { return models_->ApplyHooks(); }

  bool StartLocalModels() override {
    const TRoleLocality& locality = settings_.Locality();
    if (!locality.brainIsLocal && !locality.grounderIsLocal) return true;
    models_->Servers().StartLocalModels();
    if (!locality.brainIsLocal || models_->BrainServerRunning()) return true;
    const std::string reason = models_->Servers().Brain().FailureReason();
    say_("error", models_->LocalBrainMissing()
                      ? std::string("The local brain model is not downloaded yet; start the program once to fetch it.")
                      : "The local brain model server did not start" + (reason.empty() ? "." : " (" + reason + ")."));
    return false;
  }

 private:
  TSettingsStore& settings_;
  std::function<void(const std::string& kind, const std::string& text)> say_;
  std::unique_ptr<TAppModels> models_;
};

}  // namespace

std::unique_ptr<TRunModels> MakeRunModels(TSettingsStore& settings, const std::string& agentFolder,
                                          std::function<void(const std::string& kind, const std::string& text)> say) {
  return std::make_unique<TRunLocalModels>(settings, agentFolder, std::move(say));
}
