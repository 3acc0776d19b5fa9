/*
 * Runs the program's models for the window: choosing them at start-up, applying the settings,
 * downloading missing files and starting the local servers. All state sits in a State owned
 * through s_. TLocalModels gets hooks that reach back into that State, and the downloader's
 * callbacks hold a weak pointer to alive before touching this object. StartUp chooses the role
 * models and applies the settings. PrepareModels then starts a download, parks the jobs behind the
 * machine report until AnswerDownload, or does nothing. The servers start there or, after a
 * download, in OnDone. GenerateContext builds what a media request on the task thread needs.
 */
#include "app/app_models.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "agent/chat_client.h"
#include "app/local_clock.h"
#include "app/media_folders.h"
#include "app/online_model_check.h"
#include "app/page_calls.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/random_bytes.h"
#include "base/text.h"
#include "base/usage_record.h"
#include "models/capability_report.h"
#include "models/catalogue.h"
#include "models/catalogue_refresh.h"
#include "models/download_list.h"
#include "models/download_stats.h"
#include "models/download_texts.h"
#include "models/local_models.h"
#include "models/model_choice.h"
#include "models/model_downloader.h"
#include "models/providers.h"
#include "models/sd_runner.h"
#include "models/tools_dir.h"
#include "screen/reference_jpeg.h"

namespace {

// The notes shown when a download ends without success; the failure note is followed by the error
// text.
constexpr const char* kDownloadCancelledNote = "Download cancelled.";
constexpr const char* kDownloadFailedNote = "⚠️ Download failed: ";

// Steady-clock milliseconds for download timing, unaffected by changes to the wall clock.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How much of the jobs' catalogue sizes is on disk already (finished files
// and ".part" files), so that a resumed download's speed counts only what
// this run fetched.
int PercentOnDisk(const TDLJobs& jobs) {
  // Example: jobs of 100 and 300 bytes, the first finished and the second with a 150-byte .part,
  // give 250 of 400, which is 62 after integer division.
  int64_t total = 0;
  int64_t done = 0;
  for (const TDLJob& job : jobs) {
    total += job.Size;
    // A job with UnzipTo set counts only through its .part file, and a .part longer than the
    // catalogue size counts as the full size.
    if (job.UnzipTo.empty() && FileExists(job.Dest)) {
      done += job.Size;
    } else if (Result<uint64_t> part = FileSize(job.Dest + ".part"); part.ok()) {
      done += std::min<int64_t>(static_cast<int64_t>(*part), job.Size);
    }
  }
  // When no sizes are known the result is 0, not a division by zero.
  if (total < 1) return 0;
  return static_cast<int>(done * 100 / total);
}

}  // namespace

struct TAppModels::State {
  explicit State(TAppModelsSetup s) : setup(std::move(s)) {}

  TAppModelsSetup setup;
  std::string toolsDir;  // ends with a separator
  // The brain and grounder servers; reset in the destructor to stop them.
  std::unique_ptr<TLocalModels> servers;
  // Non-null from StartDownload until OnDone or CancelDownloadForExit resets it; DownloadRunning
  // tests this.
  std::unique_ptr<TModelDownloader> downloader;
  // Which roles ran locally at the last application of the settings; the
  // session's thread reads them too.
  std::atomic<bool> brainLocal{false};
  std::atomic<bool> grounderLocal{false};
  // The job list shown in the machine report, waiting for the user's answer.
  TDLJobs pending;
  // The summary of the pending jobs, which AnswerDownload records as approved.
  std::string pendingSummary;
  std::string lastAskedSummary;  // asked about once per run
  // Once-per-run guards for the catalogue refresh, the update check and the slow-brain notice.
  bool refreshStarted = false;
  bool updateCheckStarted = false;
  bool slowNoticeGiven = false;
  // Set by HearingUsed and VoiceTypingAsked; either one makes PrepareModels look for downloads
  // even with no local brain or grounder.
  bool hearingUsed = false;
  bool voiceTypingAsked = false;
  // Media requests: the pack offered once a run, the catalogue of the
  // request in progress (task thread), the pack version a download brings.
  TGenerateState generate;
  // Kept here so the raw catalogue pointer handed out by GenerateContext stays valid until the
  // next request replaces it.
  std::shared_ptr<const Json> mediaCatalogue;
  // Written to the pack version file only when the download succeeds.
  std::string pendingPackVersion;
  // The statistics of the running download (the session fact "download"),
  // and whether it brings the brain's files before the brain first loaded
  // (the fact "brainGPU" then follows its percent).
  DownloadStats downloadStats;
  bool brainDownload = false;
  // Starts at -1 so that the first percent is always recorded.
  int brainPercentRecorded = -1;
  // Calls queued by other threads check this before touching the object.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  TSettingsStore& Settings() { return *setup.settings; }
  // The locality of the last application of the settings, for other threads.
  void TakeLocality() {
    // Copies the store's locality into atomics, so the session's thread can read it without the
    // store.
    brainLocal = Settings().Locality().brainIsLocal;
    grounderLocal = Settings().Locality().grounderIsLocal;
  }
  Json& Document() { return setup.settings->Document(); }
  const TAppModelsHooks& Hooks() const { return setup.hooks; }
  std::string CataloguePathHere() const { return CataloguePath(setup.programFolder); }
  // Loaded from disk on every call; nullopt when the file is missing or unreadable.
  std::optional<Json> Catalogue() const {
    Result<Json> loaded = LoadCatalogue(CataloguePathHere());
    if (!loaded.ok()) return std::nullopt;
    return std::move(*loaded);
  }
  void Note(const std::string& text) const {
    if (Hooks().showNote) Hooks().showNote(text);
  }
  // Without a pageReady hook the page counts as not ready, so PageCall sends nothing.
  bool PageReady() const { return Hooks().pageReady && Hooks().pageReady(); }
  void PageCall(const std::string& call) const {
    if (PageReady() && Hooks().runScript) Hooks().runScript(call);
  }
};

// Locality is taken before the servers are made, so the brainIsLocal and grounderIsLocal hooks
// answer from the start.
TAppModels::TAppModels(TAppModelsSetup setup) : s_(std::make_unique<State>(std::move(setup))) {
  State& s = *s_;
  s.TakeLocality();

  TLocalModelsHooks local;
  local.settings = [this]() -> Json& { return s_->Document(); };
  local.saveSettings = [this] {
    if (Status saved = s_->Settings().Save(); !saved) LogWarning("The settings were not saved: " + saved.error());
  };
  // applyConfig runs the window's applySettings with this object's apply hooks, as StartUp does.
  local.applyConfig = [this] {
    if (s_->Hooks().applySettings) s_->Hooks().applySettings(ApplyHooks());
  };
  local.brainIsLocal = [this] { return BrainIsLocal(); };
  local.grounderIsLocal = [this] { return GrounderIsLocal(); };
  local.pageReady = [this] { return s_->PageReady(); };
  local.setModelsLoading = [this](bool on, const std::string& label) {
    if (s_->Hooks().setModelsLoading) s_->Hooks().setModelsLoading(on, label);
  };
  local.showNote = [this](const std::string& text) { s_->Note(text); };
  local.postTaskError = [this](const std::string& text) {
    if (s_->Hooks().postTaskError) s_->Hooks().postTaskError(text);
  };
  local.pumpMessages = [this] {
    if (s_->Hooks().pumpMessages) s_->Hooks().pumpMessages();
  };
  // The brain's first start goes into the run's usage record.
  local.sessionFact = [](const std::string& key, const Json& value) { UsageFact(key, value); };
  local.timeline = [](const std::string& text) { UsageEvent(text); };
  local.sessionStage = [](const std::string& stage) { UsageStage(stage); };
  local.hardwareReport = [this] { RecordHardwareFacts(); };
  local.vramMB = [this] { return Machine().VramMB(); };
  // A negative free VRAM from the machine counts as unknown.
  local.freeVramMB = [this]() -> std::optional<int64_t> {
    const int64_t free = Machine().FreeVramMB();
    if (free < 0) return std::nullopt;
    return free;
  };
  local.isIntegratedGpu = [this] { return Machine().IsIntegratedGpu(); };
  local.freeRamGB = [this] { return static_cast<int64_t>(Machine().FreeRamGB()); };
  local.downloadRunning = [this] { return DownloadRunning(); };
  local.appDataFolder = [this] {
    return s_->Hooks().appDataFolder ? s_->Hooks().appDataFolder() : std::string();
  };
  local.localTimeNow = [] { return LocalCivilTimeNow(); };
  // An empty toolsDir in the setup means ToolsDir().
  s.toolsDir = s.setup.toolsDir.empty() ? ToolsDir() : s.setup.toolsDir;
  s.servers = std::make_unique<TLocalModels>(std::move(local), s.toolsDir);
}

// The flag is cleared and the download cancelled before the servers stop; the State itself goes
// with s_ after this body.
TAppModels::~TAppModels() {
  *s_->alive = false;
  CancelDownloadForExit();
  s_->servers.reset();  // the servers stop
}

// A machine hook, when set, replaces the real measurements.
MachineMeasures TAppModels::Machine() const {
  return s_->Hooks().machine ? s_->Hooks().machine() : ThisMachine();
}

TLocalModels& TAppModels::Servers() { return *s_->servers; }

// --- What the window asks ---

bool TAppModels::BrainIsLocal() { return s_->brainLocal; }
bool TAppModels::GrounderIsLocal() { return s_->grounderLocal; }
bool TAppModels::DownloadRunning() { return s_->downloader != nullptr; }

// True when the settings have no brain object, or when neither its model nor its modelPath names
// an existing file.
bool TAppModels::LocalBrainMissing() {
  const Json* brain = s_->Document().Find("brain");
  if (!brain || !brain->IsObject()) return true;
  // A "model" naming a model file of its own wins, as when the server starts.
  const std::string model = Trim((*brain)["model"].AsString());
  // Example: a model of " D:\m\Brain.GGUF " is trimmed, ends in .gguf in any case, and counts when
  // the file exists; a bare ".gguf" of five characters is not taken.
  if (model.size() > 5 && AsciiLower(model.substr(model.size() - 5)) == ".gguf" && FileExists(model)) return false;
  const std::string path = (*brain)["modelPath"].AsString();
  // Otherwise modelPath decides, and an empty one counts as missing.
  return path.empty() || !FileExists(path);
}

void TAppModels::CancelDownloadForExit() {
  State& s = *s_;
  if (!s.downloader) return;
  // Cancel shuts the connection down and waits a while itself; a thread still
  // running after 3 s is left to end by itself, deaf to its owner.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  // Cancel is repeated every 50 ms until the downloader finishes or 3 s pass.
  while (!s.downloader->Finished() && std::chrono::steady_clock::now() < deadline) {
    s.downloader->Cancel();
    if (!s.downloader->Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The callbacks are cleared so that a downloader ending later reaches nothing of this object.
  s.downloader->ClearCallbacks();
  // Wait is called only once the downloader has finished, so exit does not block on a transfer
  // that is still running.
  if (s.downloader->Finished()) s.downloader->Wait();
  s.downloader.reset();
}

// --- Applying the settings ---

TApplyHooks TAppModels::ApplyHooks() {
  // Built fresh for each application of the settings; each hook reaches the servers or the
  // catalogue through s_.
  TApplyHooks hooks;
  hooks.stopBrainServer = [this] { s_->servers->Brain().Stop(); };
  hooks.stopGrounderServer = [this] { s_->servers->Grounder().Stop(); };
  // nullopt when the catalogue cannot be loaded or FindEntry finds nothing for the role and model.
  hooks.catalogEntry = [this](std::string_view role, std::string_view model) -> std::optional<Json> {
    const std::optional<Json> catalogue = s_->Catalogue();
    if (!catalogue) return std::nullopt;
    const FitContext fit{Machine(), s_->setup.programBuild};
    const Json* entry = FindEntry(&*catalogue, role, model, fit);
    if (!entry) return std::nullopt;
    return *entry;
  };
  hooks.ensureRoleServer = [this](const TLocalServerRequest& request) -> std::string {
    State& s = *s_;
    const Json& document = s.Document();
    const Json* role = document.Find(request.role);
    // An empty URL when the settings have no object for the role.
    if (!role || !role->IsObject()) return {};
    // Any role other than "brain" is served by the grounder.
    TLlamaServer& server = request.role == "brain" ? s.servers->Brain() : s.servers->Grounder();
    const std::string url =
        s.servers->EnsureRoleServer(*role, document, server, request.port, request.ctx, request.start);
    // Locality is decided before the servers are resolved.
    s.TakeLocality();
    return url;
  };
  hooks.checkOnlineModel = [](TLLMConfig& config) { return CheckOnlineModel(config); };
  return hooks;
}

// --- The start-up ---

void TAppModels::StartUp() {
  State& s = *s_;
  const FitContext fit{Machine(), s.setup.programBuild};
  const std::optional<Json> catalogue = s.Catalogue();
  // The choices go into the settings document, which is saved only when ChooseRoleModels reports a
  // change.
  if (catalogue && ChooseRoleModels(s.Document(), &*catalogue, fit, [&s](const std::string& note) { s.Note(note); })) {
    if (Status saved = s.Settings().Save(); !saved) LogWarning("The model choice was not saved: " + saved.error());
  }
  if (s.Hooks().applySettings) s.Hooks().applySettings(ApplyHooks());
  // Locality is read after applying, because PrepareModels and the notice below depend on it.
  s.TakeLocality();
  PrepareModels();
  if (BrainIsLocal()) {
    // The below-minimum notice is shown only for a local brain, and only when it is not empty.
    const std::string notice = BelowMinimumNotice(catalogue ? &*catalogue : nullptr, fit);
    if (!notice.empty()) s.Note(notice);
  }
  // While a download runs, the servers start in OnDone instead; jobs waiting for approval do not
  // stop them from starting here.
  if (DownloadRunning()) return;
  s.servers->StartLocalModels();
  if (s.Hooks().setModelsReady) s.Hooks().setModelsReady(true);
}

void TAppModels::PrepareModels() {
  State& s = *s_;
  // The catalogue refresh starts once per run, before the early returns below, and only when a
  // catalogue URL is set.
  if (!s.refreshStarted) {
    s.refreshStarted = true;
    const std::string url = CatalogueURL(s.Document());
    if (!url.empty()) TModelsRefresh::Start(url, s.CataloguePathHere());
  }
  if (s.downloader) return;
  const bool brainLocal = BrainIsLocal();
  const bool grounderLocal = GrounderIsLocal();
  // Nothing is local and no hearing is wanted, so there are no downloads to prepare.
  if (!brainLocal && !grounderLocal && !s.hearingUsed && !s.voiceTypingAsked) return;

  const std::optional<Json> catalogue = s.Catalogue();
  PrepareContext context;
  context.programFolder = s.setup.programFolder;
  context.brainLocal = brainLocal;
  context.grounderLocal = grounderLocal;
  // Whether the speech recogniser's program is already in the tools folder.
  context.whisperExists = FileExists(JoinPath(JoinPath(s.toolsDir, "whisper"), "whisper-cli.exe"));
  context.hearingUsedThisRun = s.hearingUsed;
  context.voiceTypingAsked = s.voiceTypingAsked;
  context.fit = FitContext{Machine(), s.setup.programBuild};
  context.post = [&s](const std::string& note) { s.Note(note); };
  PreparedDownload prepared = BuildModelDownloads(s.Document(), catalogue ? &*catalogue : nullptr, context);
  // With no jobs, the settings are saved only if building them changed something.
  if (prepared.jobs.empty()) {
    if (prepared.settingsChanged) (void)s.Settings().Save();
    return;
  }
  // The settings now point at the files to come.
  if (Status saved = s.Settings().Save(); !saved) LogWarning("The model paths were not saved: " + saved.error());

  const std::string provider = Trim(s.Document()["brain"]["provider"].AsString());
  const TCapReport report =
      BuildCapReport(catalogue ? &*catalogue : nullptr, brainLocal, provider, context.fit);
  // When the user must be asked, the jobs wait in pending and the machine report goes to the page;
  // AnswerDownload continues from there.
  if (AskBeforeDownload(s.Document(), prepared.summary, s.lastAskedSummary, s.PageReady(), report)) {
    s.pending = std::move(prepared.jobs);
    s.pendingSummary = prepared.summary;
    s.PageCall(ShowMachineReportCall(MachineReportRows(report), Json(BrainImpossible(report))));
    UsageEvent("machine report shown");
    return;
  }
  StartDownload(std::move(prepared.jobs), "models");
}

void TAppModels::HearingUsed() {
  // Once per run: later uses do not prepare again.
  if (s_->hearingUsed) return;
  s_->hearingUsed = true;
  PrepareModels();
}

// Unlike HearingUsed, every request prepares again.
void TAppModels::VoiceTypingAsked() {
  s_->voiceTypingAsked = true;
  PrepareModels();
}

// Example: with audio.model "x" and a catalogue audio entry named "x" whose minVRAM is 2048, the
// result is 2048; no catalogue, an empty name or no match gives -1.
int64_t TAppModels::AudioModelMinVram() {
  State& s = *s_;
  const std::optional<Json> catalogue = s.Catalogue();
  if (!catalogue) return -1;
  const std::string name = Trim(s.Document()["audio"]["model"].AsString());
  // The first entry with that name wins.
  for (const Json& entry : (*catalogue)["audio"].GetItems()) {
    if (!name.empty() && EntryName(entry) == name) return entry["minVRAM"].AsInt(-1);
  }
  return -1;
}

void TAppModels::AnswerDownload(bool approve, bool neverAsk) {
  State& s = *s_;
  if (approve) {
    // An approval with nothing pending, or with a download already running, is ignored.
    if (s.pending.empty() || s.downloader) return;
    ApproveDownload(s.Document(), s.pendingSummary, neverAsk);
    if (Status saved = s.Settings().Save(); !saved) LogWarning("The approval was not saved: " + saved.error());
    // The pending list is moved out and then cleared, so it is empty whatever the move left
    // behind.
    TDLJobs jobs = std::move(s.pending);
    s.pending.clear();
    s.pendingSummary.clear();
    StartDownload(std::move(jobs), "models");
    return;
  }
  s.pending.clear();
  s.pendingSummary.clear();
  UsageEvent("download declined");
  // A local brain that is not running is recorded as left without its files.
  if (BrainIsLocal() && !BrainServerRunning()) UsageFact("brainGPU", "not downloaded");
  s.Note(kDownloadDeclinedNote);
}

void TAppModels::DownloadMessage(const std::string& type, const std::string& text) {
  State& s = *s_;
  if (type == "dlpause") {
    // dlpause toggles between paused and running.
    if (s.downloader) s.downloader->SetPaused(!s.downloader->Paused());
  } else if (type == "dlcancel") {
    if (s.downloader) s.downloader->Cancel();
  } else if (type == "dlresume") {
    // dlresume does nothing while a download runs; otherwise it hides the resume button and
    // prepares the downloads again.
    if (s.downloader) return;
    s.PageCall(ShowModelResumeCall(false));
    PrepareModels();
  } else if (type == "dlyes") {
    // A text of "1" means never ask again.
    AnswerDownload(true, text == "1");
  } else if (type == "dlno") {
    AnswerDownload(false, false);
  } else if (type == "dlsettings") {
    // dlsettings declines the download and then opens the provider settings; other message types
    // are ignored.
    AnswerDownload(false, false);
    if (s.Hooks().openProviderSettings) s.Hooks().openProviderSettings();
  }
}

// --- The download engine ---

void TAppModels::StartDownload(TDLJobs jobs, const std::string& what) {
  State& s = *s_;
  // Only one download runs at a time, and an empty list starts nothing.
  if (s.downloader || jobs.empty()) return;
  LogInfo("Downloading " + std::to_string(jobs.size()) + " file(s) for the " + what);
  s.PageCall(ShowModelResumeCall(false));
  // The run's usage record follows the download from here to its end.
  UsageStage("downloading");
  // The starting percent comes from PercentOnDisk and the start time from the steady clock.
  s.downloadStats = BeginDownloadStats(what, jobs, PercentOnDisk(jobs), SteadyMs());
  // Brain percent facts follow only a models download that brings a missing local brain.
  s.brainDownload = what == "models" && BrainIsLocal() && LocalBrainMissing();
  s.brainPercentRecorded = -1;
  UsageEvent(DownloadStartTimeline(s.downloadStats));
  UsageFact("download", DownloadFact(s.downloadStats, SteadyMs(), "running"));
  RecordBrainDownloadPercent(s.downloadStats.percent);
  // The callbacks hold only a weak pointer to alive; it expires when State is destroyed, and any
  // call after that is dropped.
  std::weak_ptr<bool> alive = s.alive;
  // The post hook is copied now; the downloader hands its calls to it, and with no hook they are
  // not run.
  auto post = s.Hooks().post;
  s.downloader = std::make_unique<TModelDownloader>(
      std::move(jobs),
      [this, alive](std::string rows, int percent) {
        if (!alive.expired()) OnProgress(rows, percent);
      },
      [this, alive](bool ok, std::string error) {
        if (!alive.expired()) OnDone(ok, error);
      },
      [post](std::function<void()> call) {
        if (post) post(std::move(call));
      },
      s.setup.downloadSettings ? *s.setup.downloadSettings : DownloadSettings{});
}

void TAppModels::OnProgress(const std::string& rows, int percent) {
  State& s = *s_;
  // The page gets the rows on every call, even before any sizes are known.
  s.PageCall(SetModelListCall(rows, percent));
  if (percent < 0) return;  // no sizes known yet
  // Rows that cannot be parsed become an empty Json, so the count read from "rt" is 0.
  const Json progress = Json::Parse(rows).value_or(Json());
  const int retries = static_cast<int>(progress["rt"].AsInt(0));
  // A usage fact is written only when DownloadProgress reports a change to the stats.
  if (DownloadProgress(s.downloadStats, percent, retries, DownloadErrorCategory(progress["le"].AsString()))) {
    UsageFact("download", DownloadFact(s.downloadStats, SteadyMs(), "running"));
  }
  RecordBrainDownloadPercent(percent);
}

void TAppModels::RecordBrainDownloadPercent(int percent) {
  State& s = *s_;
  // Example: the percents 37, 37 and 38 record 37 and 38 only.
  if (!s.brainDownload || percent == s.brainPercentRecorded) return;
  s.brainPercentRecorded = percent;
  UsageFact("brainGPU", BrainDownloadingFact(percent));
}

void TAppModels::FinishDownloadStats(bool ok, const std::string& error) {
  State& s = *s_;
  // A failure is recorded by its error category; a success is recorded as "done", with percent set
  // to 100.
  const std::string result = ok ? "done" : DownloadErrorCategory(error);
  if (ok) s.downloadStats.percent = 100;
  const int64_t now = SteadyMs();
  UsageEvent(DownloadEndTimeline(s.downloadStats, result, now));
  UsageFact("download", DownloadFact(s.downloadStats, now, result));
  if (s.brainDownload) UsageFact("brainGPU", BrainDownloadEndFact(result));
  // Cleared so that a later download writes brain facts only if StartDownload sets it again.
  s.brainDownload = false;
}

void TAppModels::RecordTaskBrainFailure() {
  State& s = *s_;
  // A local brain reports its server's failure reason; an online one reports the last HTTP error.
  if (BrainIsLocal()) {
    // Empty while the server never ran or still runs.
    const std::string reason = s.servers->Brain().FailureReason();
    if (!reason.empty()) UsageFact("brainFail", reason);
    return;
  }
  // Only the status ("http 401"), never the provider's answer.
  const std::string http = LastChatOutcome().lastHttpError;
  if (!http.empty()) UsageFact("brainFail", "online " + http);
}

void TAppModels::RecordHardwareFacts() {
  State& s = *s_;
  const std::optional<Json> catalogue = s.Catalogue();
  const Json facts =
      HardwareFacts(s.Document(), catalogue ? &*catalogue : nullptr, FitContext{Machine(), s.setup.programBuild});
  // Each member of the facts object becomes a usage fact of its own.
  for (const auto& [name, value] : facts.GetMembers()) UsageFact(name, value);
}

void TAppModels::OnDone(bool ok, const std::string& error) {
  State& s = *s_;
  // The downloader is waited for and released first, so DownloadRunning is false and a new
  // download may start from the handlers below.
  if (s.downloader) {
    s.downloader->Wait();
    s.downloader.reset();
  }
  if (s.Hooks().setModelsLoading) s.Hooks().setModelsLoading(false, "");
  FinishDownloadStats(ok, error);
  if (!ok) {
    UsageStage("idle");
    // A pack that did not arrive is not installed.
    s.pendingPackVersion.clear();
    // Cancellation is told apart from failure by the error text "cancelled".
    const bool cancelled = error == "cancelled";
    LogWarning("The download ended: " + error);
    s.Note(cancelled ? std::string(kDownloadCancelledNote) : kDownloadFailedNote + error);
    // The page offers a resume, labelled with the reason.
    s.PageCall(ShowModelResumeCall(true, cancelled ? "Download cancelled" : "Download failed (" + error + ")"));
    return;
  }
  LogInfo("The download finished");
  // A media download that brought a generator pack records the pack's version and makes the
  // generator's devices be read again.
  if (!s.pendingPackVersion.empty()) {
    // The pack is unpacked: the generator's devices are read again.
    (void)WriteFileAtomic(CudaPackVersionFile(JoinPath(s.toolsDir, "sd")), s.pendingPackVersion);
    s.pendingPackVersion.clear();
    ForgetDevices();
  }
  // On success the settings are applied again, the local servers start and the models are marked
  // ready.
  if (s.Hooks().applySettings) s.Hooks().applySettings(ApplyHooks());
  s.servers->StartLocalModels();
  if (s.Hooks().setModelsReady) s.Hooks().setModelsReady(true);
}

// --- The servers ---

bool TAppModels::BrainServerRunning() { return s_->servers->Brain().IsRunning(); }

std::string TAppModels::BrainServerLog() { return s_->servers->Brain().TakeLog(); }

// The settings are applied before starting, so changed model paths take effect.
void TAppModels::RestartLocalModels() {
  if (s_->Hooks().applySettings) s_->Hooks().applySettings(ApplyHooks());
  s_->servers->StartLocalModels();
}

std::vector<std::string> TAppModels::ModelList(const std::string& provider, const std::string& baseURL,
                                               const std::string& apiKey, const std::string& role) {
  const std::optional<Json> catalogue = s_->Catalogue();
  const FitContext fit{Machine(), s_->setup.programBuild};
  TModelListSources sources;
  // The machine's choice first, then the role's other entries still offered.
  sources.catalogNames = [&](const std::string& listRole) {
    std::vector<std::string> names;
    if (!catalogue) return names;
    const EntryChoice choice = ChooseEntry(&*catalogue, listRole, fit);
    if (choice.entry) names.push_back(EntryName(*choice.entry));
    for (const Json& entry : (*catalogue)[listRole].GetItems()) {
      const std::string name = EntryName(entry);
      // Nameless and withdrawn entries are left out, and duplicates are skipped.
      if (name.empty() || IsWithdrawn(entry, fit.programBuild)) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
  };
  TModelList list = ProviderModelList(provider, baseURL, apiKey, role, sources);
  // An error is only logged; whatever names the list holds are returned.
  if (!list.error.empty()) LogInfo("No model list from " + provider + ": " + list.error);
  return list.names;
}

bool TAppModels::ThinkVisible() {
  const std::optional<Json> catalogue = s_->Catalogue();
  return ::ThinkVisible(s_->Document(), catalogue ? &*catalogue : nullptr, FitContext{Machine(), s_->setup.programBuild});
}

void TAppModels::SlowBrainNotice() {
  State& s = *s_;
  // Given once per run and only for a local brain; an empty notice is not posted.
  if (s.slowNoticeGiven || !BrainIsLocal()) return;
  s.slowNoticeGiven = true;
  const std::string notice = ::SlowBrainNotice(s.servers->BrainOffload(), Machine());
  if (!notice.empty() && s.Hooks().postTaskError) s.Hooks().postTaskError(notice);
}

void TAppModels::StartUpdateCheck() {
  State& s = *s_;
  // Marked as started once per run, even when the URL turns out to be empty.
  if (s.updateCheckStarted) return;
  s.updateCheckStarted = true;
  const std::string url = UpdateURL(s.Document());
  if (url.empty()) return;
  std::weak_ptr<bool> alive = s.alive;
  TUpdateCheck::Start(url, s.setup.programBuild, [this, alive](const UpdateInfo& update) {
    // The answer is dropped once this object's State is gone or when no offerUpdate hook is set.
    if (alive.expired() || !s_->Hooks().offerUpdate) return;
    s_->Hooks().offerUpdate(update.version, update.notes, update.url);
  });
}

bool TAppModels::RestartCrashedBrain() { return s_->servers->RestartCrashedBrain(); }
bool TAppModels::FreeVramForJob(int64_t neededMB) { return s_->servers->FreeVramForJob(neededMB); }
void TAppModels::RestartServers() { s_->servers->RestartServers(); }

TMediaDownloadStart TAppModels::DownloadMediaModel(const std::string& kind, const std::string& entryName,
                                                   bool nvidiaUsable, bool generatorListsCuda) {
  State& s = *s_;
  // Returns an empty start when a download is running, the catalogue is missing or no jobs are
  // needed.
  if (s.downloader) return {};
  const std::optional<Json> catalogue = s.Catalogue();
  if (!catalogue) return {};
  MediaContext media;
  media.modelsFolder = ModelsFolder(s.Document(), s.setup.programFolder);
  media.generatorFolder = JoinPath(s.toolsDir, "sd") + PathSeparator();
  media.nvidiaUsable = nvidiaUsable;
  media.generatorListsCuda = [generatorListsCuda] { return generatorListsCuda; };
  MediaDownload download = MediaModelJobs(&*catalogue, kind, entryName, s.setup.programBuild, media);
  if (download.jobs.empty()) return {};
  TMediaDownloadStart start;
  // totalBytes is the sum of the catalogue sizes, not what remains to fetch.
  for (const TDLJob& job : download.jobs) start.totalBytes += job.Size;
  // Kept until OnDone, which writes it on success and clears it on failure.
  s.pendingPackVersion = download.pendingPackVersion;
  StartDownload(std::move(download.jobs), kind + " model");
  // started is false when StartDownload created no downloader.
  start.started = s.downloader != nullptr;
  return start;
}

bool TAppModels::MediaModelReady(const std::string& kind) {
  State& s = *s_;
  const std::optional<Json> catalogue = s.Catalogue();
  return ::MediaModelReady(s.Document(), catalogue ? &*catalogue : nullptr, kind,
                           FitContext{Machine(), s.setup.programBuild},
                           ModelsFolder(s.Document(), s.setup.programFolder));
}

// Called for a media request on the task thread; the settings are read through the main thread.
TGenerateContext TAppModels::GenerateContext(const TMediaPageCalls& page) {
  State& s = *s_;
  TGenerateContext c;
  c.generator = JoinPath(JoinPath(s.toolsDir, "sd"), "sd-cli.exe");
  Json media;
  (void)RunOnMainThread([&] {
    media = s.Document()["media"];
    c.modelsFolder = ModelsFolder(s.Document(), s.setup.programFolder);
  });
  c.tempFolder = SystemTempFolder();
  c.picturesFolder = MediaOutputFolder(false);
  c.videosFolder = MediaOutputFolder(true);
  const std::optional<Json> catalogue = s.Catalogue();
  // The copy lives in State, so c.catalogue stays valid until the next GenerateContext call; with
  // no catalogue it is null.
  s.mediaCatalogue = catalogue ? std::make_shared<const Json>(*catalogue) : nullptr;
  c.catalogue = s.mediaCatalogue.get();
  c.programBuild = s.setup.programBuild;
  c.machine = Machine();
  c.state = &s.generate;
  c.mediaSettings = [media] { return media; };
  // The choice is written and saved on the main thread, where the settings are handled.
  c.storeMediaModel = [this](const std::string& key, const std::string& name) {
    (void)RunOnMainThread([&] {
      s_->Document()["media"][key] = name;
      if (Status saved = s_->Settings().Save(); !saved) LogWarning("The media model choice was not saved: " + saved.error());
    });
  };
  // Device probing runs on the calling thread; only the start of the download is handed to the
  // main thread.
  c.downloadMediaModel = [this, generator = c.generator](const std::string& kind, const std::string& name) {
    // The device list may take the generator a while: read here, not on the main thread.
    const bool nvidia = HasNvidiaDevice(generator);
    const bool cuda = HasBackend("CUDA", generator);
    TMediaDownloadStart start;
    (void)RunOnMainThread([&] { start = DownloadMediaModel(kind, name, nvidia, cuda); });
    return start;
  };
  c.setLoading = s.Hooks().setModelsLoading;
  c.report = page.report;
  c.showMedia = page.showMedia;
  c.showNote = page.showNote;
  c.convertReference = ConvertReferenceForGenerator;
  c.timeStamp = [] { return MediaTimeStamp(); };
  // Four random bytes are read as a big-endian 32-bit value and reduced mod 2147483647, giving 0
  // to 2147483646; the bytes FF FF FF FF give 1, and a failed read gives 0.
  c.seed = [] {
    Result<std::string> bytes = RandomBytes(4);
    uint32_t value = 0;
    if (bytes.ok()) {
      for (const char b : *bytes) value = (value << 8) | static_cast<unsigned char>(b);
    }
    return static_cast<int64_t>(value % 2147483647u);
  };
  // The generator's run can ask the servers to free VRAM or to restart, and it stops with the
  // page's stop.
  c.run.freeVramForJob = [this](int64_t neededMB) { return FreeVramForJob(neededMB); };
  c.run.restartServers = [this] { RestartServers(); };
  c.run.stop = page.stop;
  return c;
}
