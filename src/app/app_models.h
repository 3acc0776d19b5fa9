// TAppModels: the model runtime as the main window runs it. It owns the three
// local servers (TLocalModels) and the download engine, and carries out the
// models' start-up after a page load: the catalogue's models chosen for this
// machine, the settings applied, missing files offered for download (the
// machine report first, when something will be slow here), the below-minimum
// notice, the local servers started while the page shows their progress. It
// answers the page's download messages, restarts the servers on request or
// after a crash, and tells the window what runs.
//
// It knows nothing of Win32: the window gives it the page's calls, its way of
// applying the settings and its message pump as hooks, so the whole flow runs
// in native tests. Main thread, except the hooks the session and the media
// jobs call (RestartCrashedBrain, FreeVramForJob), which say so.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_apply.h"
#include "app/window_parts.h"
#include "base/json.h"
#include "models/download_job.h"
#include "models/machine.h"
#include "models/media_generate.h"

class TSettingsStore;
class TLocalModels;
class TModelDownloader;
struct DownloadSettings;

// What the models need of the page side and the window.
struct TAppModelsHooks {
  std::function<bool()> pageReady;
  std::function<void(const std::string& text)> showNote;
  // A page call, made only while the page is ready.
  std::function<bool(const std::string& call)> runScript;
  std::function<void(bool on, const std::string& label)> setModelsLoading;
  // The brain is ready (or will not be): a pending update notice may show.
  std::function<void(bool ready)> setModelsReady;
  std::function<void(const std::string& version, const std::string& notes, const std::string& url)> offerUpdate;
  // "dlsettings": the settings window at the page of the online providers.
  std::function<void()> openProviderSettings;
  // Handles the window messages waiting now, without blocking.
  std::function<void()> pumpMessages;
  // ApplyConfig on the window's session with these hooks (the window keeps
  // the session, the operations and the page's reasoning selector in step).
  std::function<void(const TApplyHooks& hooks)> applySettings;
  // An "error" line for the running task (task thread).
  std::function<void(const std::string& text)> postTaskError;
  // Queues a call for the main thread (download progress and its end).
  std::function<void(std::function<void()>)> post;
  // The program's folder under the user's local application data.
  std::function<std::string()> appDataFolder;
  // This machine (tests give any); empty: the real one.
  std::function<MachineMeasures()> machine;
};

// What a media request shows on the page (each hands itself to the main thread).
struct TMediaPageCalls {
  std::function<void(const std::string& kind, const std::string& text)> report;
  std::function<void(const std::string& path)> showMedia;
  std::function<void(const std::string& text)> showNote;
  const std::atomic<bool>* stop = nullptr;
};

struct TAppModelsSetup {
  TSettingsStore* settings = nullptr;
  std::string programFolder;  // the agent folder and the helper programs' folder are beside the program
  std::string toolsDir;       // empty: ToolsDir()
  int64_t programBuild = 0;
  TAppModelsHooks hooks;
  // Test seam: the download engine's time-outs and pauses.
  std::shared_ptr<DownloadSettings> downloadSettings;
};

class TAppModels final : public TModelRuntime {
 public:
  explicit TAppModels(TAppModelsSetup setup);
  ~TAppModels() override;
  TAppModels(const TAppModels&) = delete;
  TAppModels& operator=(const TAppModels&) = delete;

  // --- TModelRuntime ---
  bool BrainIsLocal() override;
  bool GrounderIsLocal() override;
  bool DownloadRunning() override;
  bool LocalBrainMissing() override;
  void CancelDownloadForExit() override;

  // What applying the settings needs of the models: the catalogue's entries,
  // the local servers' addresses (and stops), the online model check.
  TApplyHooks ApplyHooks();

  // The start-up after every page load and after the settings window closes.
  void StartUp();
  // PrepareModels: the files the roles in use still need, offered or fetched.
  void PrepareModels();
  // Hearing's wishes for the download list: hearing was used in this run (the
  // audio model joins it), voice typing asked for the speech model. Each
  // prepares the models again.
  void HearingUsed();
  void VoiceTypingAsked();
  // The catalogue's "minVRAM" (GB) of the audio model in the settings; -1 without one.
  int64_t AudioModelMinVram();
  // The user's answer to the machine report.
  void AnswerDownload(bool approve, bool neverAsk);
  // "dlpause", "dlcancel", "dlresume", "dlyes", "dlno", "dlsettings".
  void DownloadMessage(const std::string& type, const std::string& text);

  // The model names a provider offers for a role (ProviderModelList), the
  // catalogue's for "Internal"; none when listing failed. Blocks for the
  // provider's answer (a few seconds at most).
  std::vector<std::string> ModelList(const std::string& provider, const std::string& baseURL,
                                     const std::string& apiKey, const std::string& role);

  bool BrainServerRunning();
  std::string BrainServerLog();
  // "restartbrain" with a local brain that is not running, and the settings
  // window's restart of every server.
  void RestartLocalModels();
  bool ThinkVisible();
  // Once per run, when the first task starts on a local brain.
  void SlowBrainNotice();
  // The update check, once per run.
  void StartUpdateCheck();
  // The session facts of the machine, the models per role and the capability
  // report: at start, after the brain's first load and at every task start.
  void RecordHardwareFacts();
  // A task ended with "error": why the brain failed (the local server's exit,
  // or the online provider's status) as the session fact "brainFail".
  void RecordTaskBrainFailure();

  // Hooks for the session and the media jobs.
  bool RestartCrashedBrain();           // task thread
  bool FreeVramForJob(int64_t neededMB);  // a media job's thread
  void RestartServers();                // any thread

  // Media generation. The download of a media model's missing parts (and the
  // generator's acceleration pack when `nvidiaUsable` and it is new or the
  // generator lists no CUDA device); main thread.
  TMediaDownloadStart DownloadMediaModel(const std::string& kind, const std::string& entryName, bool nvidiaUsable,
                                         bool generatorListsCuda);
  // Every part of the media model a request of `kind` would use is on disk; main thread.
  bool MediaModelReady(const std::string& kind);
  // The context of one media request, with these page calls. Task thread:
  // the settings and downloads are handed over to the main thread.
  TGenerateContext GenerateContext(const TMediaPageCalls& page);

  // The three local servers (the command line's run starts them itself).
  TLocalModels& Servers();

 private:
  struct State;
  void StartDownload(TDLJobs jobs, const std::string& what);
  void OnProgress(const std::string& rows, int percent);
  void OnDone(bool ok, const std::string& error);
  void RecordBrainDownloadPercent(int percent);
  void FinishDownloadStats(bool ok, const std::string& error);
  MachineMeasures Machine() const;
  std::unique_ptr<State> s_;
};
