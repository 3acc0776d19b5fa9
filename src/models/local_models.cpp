/*
 * Runs the three local llama-server processes for the brain, grounder and embedder roles, reading
 * each role's files, port and context from the settings Json through hooks. EnsureRoleServer
 * resolves one role and starts it, first stopping a server whose settings changed. StartEmbedder
 * launches the embedder without waiting. StartLocalModels runs RunStartup, which waits on the
 * grounder and then the brain while pumping window messages behind a loading label. After the
 * brain's wait, FirstLoadReport sends usage facts once, and a model that ran only without mlock is
 * written back to the settings; RestartCrashedBrain and FreeVramForJob serve other threads, and
 * RestartServers routes restarts to the main thread.
 */
#include "models/local_models.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/socket.h"
#include "base/text.h"
#include "models/local_server_key.h"

namespace {

// A card reporting a size above zero but below this keeps the projector off the GPU. For example,
// 2048 adds --no-mmproj-offload, while exactly 3584 does not.
constexpr int kNoOffloadBelowMB = 3584;
// Only this many trailing bytes of the dead brain's log go into brain-crash.log.
constexpr size_t kCrashLogBytes = 8000;

// Shown with the server program and model path appended after "Checked:", so the user sees which
// files were tried.
constexpr const char* kStartFailedNote =
    "⚠️ Could not start the local model server. The Context Window may be larger than this graphics card can "
    "hold — try a smaller one. [[settings]]";
constexpr const char* kCrashTaskLine =
    "The AI model stopped unexpectedly. Starting it again, once, and carrying on.";

// Uses a steady clock, so only differences such as the brain's load time mean anything; the values
// are not wall time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first "*.gguf" file of the folder whose name says "mmproj" (any case):
// the projector that ships beside a model.
std::string ProjectorBeside(const std::string& folder) {
  // "First" follows the order ListFolder returns. An unreadable folder gives "", and the model
  // then runs with no projector.
  auto entries = ListFolder(folder);
  if (!entries) return {};
  for (const FolderEntry& entry : *entries) {
    if (entry.is_folder || !EndsWithIgnoreCase(entry.name, ".gguf")) continue;
    // The lower-cased name is searched, so "Aux-MMPROJ-f16.gguf" matches. A ".txt" file with
    // "mmproj" in its name never gets here, because the suffix test skips it.
    if (AsciiLower(entry.name).find("mmproj") != std::string::npos) return JoinPath(folder, entry.name);
  }
  return {};
}

std::string LocalURL(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions"; }

// The count pair of the server's "offloaded 29/29 layers to GPU" line.
std::string OffloadText(const std::string& log) {
  // Only the first "offloaded " in the log counts. The count runs to the next space, CR or LF and
  // is capped by Utf8Prefix at 20, so "offloaded 29/29 layers to GPU" gives "29/29". A log without
  // the marker gives "".
  const std::string marker = "offloaded ";
  const size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  const std::string_view rest = std::string_view(log).substr(at + marker.size());
  return Utf8Prefix(rest.substr(0, rest.find_first_of(" \r\n")), 20);
}

// Fields are zero-padded, so hour 9, minute 5, second 7 print as "09:05:07". The 32-byte buffer
// holds the 19 characters with room to spare.
std::string TimeStamp(const CivilTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

std::string PortTakenNote(int port) {
  return "⚠️ Could not start the local model server: port " + std::to_string(port) +
         " is already in use by another program. Close that program, or choose another port for this model. "
         "[[settings]]";
}

// The provider is trimmed and lower-cased. An empty provider, or "internal" in any case, means
// local. A named provider also needs a non-blank baseURL to count as online.
bool EmbedderIsOnline(const Json& embedderRole) {
  const std::string provider = AsciiLower(Trim(embedderRole["provider"].AsString()));
  return !provider.empty() && provider != "internal" && !Trim(embedderRole["baseURL"].AsString()).empty();
}

// Keys are set here, before any method can start one of the servers.
TLocalModels::TLocalModels(TLocalModelsHooks hooks, std::string toolsDir)
    : hooks_(std::move(hooks)), toolsDir_(std::move(toolsDir)) {
  // Every server of ours demands this run's key: any program on this computer
  // can reach a loopback port.
  brain_.SetApiKey(LocalServerKey());
  grounder_.SetApiKey(LocalServerKey());
  embedder_.SetApiKey(LocalServerKey());
}

TLocalModels::~TLocalModels() { StopAll(); }

// An empty "llamaExe" falls back to toolsDir_ + "llama" + separator + "llama-server.exe". That
// path is only right when toolsDir_ ends with a separator.
std::string TLocalModels::ServerExe(const Json& root) const {
  std::string exe = root["llamaExe"].AsString();
  if (exe.empty()) exe = toolsDir_ + "llama" + PathSeparator() + "llama-server.exe";
  return exe;
}

// Something already accepts connections there: the server would fail to bind
// after its start, with nothing on the page to say why.
bool TLocalModels::PortAnswers(int port) const {
  // Only a successful connection counts. A refused attempt, or one that hits the limit of 150
  // given to ConnectTcp, means the port is treated as free.
  auto socket = ConnectTcp(TLlamaServer::kHost, port, 150);
  return socket.ok();
}

std::string TLocalModels::EnsureRoleServer(const Json& role, const Json& root, TLlamaServer& server, int defaultPort,
                                           int defaultCtx, bool start) {
  const std::string exe = ServerExe(root);
  std::string modelPath = role["modelPath"].AsString();
  std::string mmprojPath = role["mmprojPath"].AsString();
  // The model name wins over modelPath only when it ends in ".gguf" in any case and the file
  // exists. Its projector is then looked up beside it, replacing any configured mmprojPath, or
  // cleared when none is found.
  const std::string model = Trim(role["model"].AsString());
  // A model name that is itself a model file wins, with the projector beside it.
  if (!model.empty() && EndsWithIgnoreCase(model, ".gguf") && FileExists(model)) {
    modelPath = model;
    mmprojPath = ProjectorBeside(ParentFolder(model));
  }
  // Port and context come from the role, but the GPU layer count comes from the settings root and
  // is shared by every role. The layer count is -1 when unset.
  const int port = static_cast<int>(role["port"].AsInt(defaultPort));
  const int gpuLayers = static_cast<int>(root["gpuLayers"].AsInt(-1));
  const int ctx = static_cast<int>(role["ctx"].AsInt(defaultCtx));
  // A missing model file returns "" with no note, before any running server is compared or
  // stopped.
  if (!FileExists(modelPath)) return {};

  // Paths are compared ignoring case. The extra arguments are not compared, so changing only
  // "args" keeps the running server with its old arguments.
  if (server.IsRunning()) {
    const TLlamaServerSettings running = server.Settings();
    if (!EqualsIgnoreCase(running.ModelPath, modelPath) || !EqualsIgnoreCase(running.MmprojPath, mmprojPath) ||
        running.Port != port || running.Ctx != ctx || running.GpuLayers != gpuLayers) {
      server.Stop();
    }
  }
  // Without start, the URL is built from the port even when nothing runs, so a caller can resolve
  // an address before any start.
  if (!start) return LocalURL(port);
  if (server.IsRunning()) return server.ChatURL();

  // The arguments are trimmed first, so " --temp 0 " on a 2048 MB card becomes "--temp 0
  // --no-mmproj-offload". On a card of unknown size (0), the flag is added only when "mmprojCpu"
  // is set.
  std::string extra = Trim(role["args"].AsString());
  if (!mmprojPath.empty() && FileExists(mmprojPath)) {
    const int64_t vram = hooks_.vramMB ? hooks_.vramMB() : 0;
    if (root["mmprojCpu"].AsBool(false) || (vram > 0 && vram < kNoOffloadBelowMB)) extra += " --no-mmproj-offload";
  }
  // Set before every start from the remembered "noMlockFor" path, compared ignoring case, so a
  // model once found unlockable starts without mlock straight away.
  server.SetNoMlock(EqualsIgnoreCase(role["noMlockFor"].AsString(), modelPath));

  // Checked after the files are resolved, so a port in use produces a note naming that port and no
  // process.
  if (PortAnswers(port)) {
    LogWarning("Port " + std::to_string(port) + " answers already; the local server for " + modelPath +
               " is not started");
    if (hooks_.showNote) hooks_.showNote(PortTakenNote(port));
    return {};
  }
  if (server.Start(exe, modelPath, mmprojPath, port, gpuLayers, ctx, extra)) return server.ChatURL();
  // A failed Start, such as one with a missing server program, ends here with both paths in the
  // note.
  if (hooks_.showNote) hooks_.showNote(std::string(kStartFailedNote) + "\r\nChecked: " + exe + "  |  " + modelPath);
  return {};
}

// Returns quietly when the settings hook is absent, "useRAG" is false (it defaults to true), or
// the embedder already runs. It also returns when there is no "embedder" object, the role names an
// online endpoint, or its model file is missing.
void TLocalModels::StartEmbedder() {
  if (!hooks_.settings) return;
  const Json& root = hooks_.settings();
  if (!root["useRAG"].AsBool(true) || embedder_.IsRunning()) return;
  const Json* role = root.Find("embedder");
  if (!role || !role->IsObject() || EmbedderIsOnline(*role)) return;
  const std::string modelPath = (*role)["modelPath"].AsString();
  if (!FileExists(modelPath)) return;
  const int port = static_cast<int>((*role)["port"].AsInt(kEmbedderPort));
  const int ctx = static_cast<int>((*role)["ctx"].AsInt(kEmbedderContext));
  std::string pooling = (*role)["pooling"].AsString();
  if (pooling.empty()) pooling = "mean";
  // Batch and micro-batch both equal the context. With the default 2048, the arguments are
  // "--embedding --pooling mean -b 2048 -ub 2048".
  const std::string extra = "--embedding --pooling " + pooling + " -b " + std::to_string(ctx) + " -ub " +
                            std::to_string(ctx);
  if (PortAnswers(port)) {
    if (hooks_.showNote) hooks_.showNote(PortTakenNote(port));
    return;
  }
  // The result of Start is not checked and nothing waits here. RunStartup goes straight on to the
  // grounder.
  embedder_.Start(ServerExe(root), modelPath, "", port, static_cast<int>(root["gpuLayers"].AsInt(-1)), ctx, extra);
}

void TLocalModels::PumpOnce() {
  // The label is sent only when the page is ready and the label differs from the one last shown. A
  // wait of many 150 rounds therefore sends it once per role.
  if (hooks_.pageReady && hooks_.pageReady() && (!labelShown_ || currentLabel_ != shownLabel_)) {
    if (hooks_.setModelsLoading) hooks_.setModelsLoading(true, currentLabel_);
    shownLabel_ = currentLabel_;
    labelShown_ = true;
  }
  if (hooks_.pumpMessages) hooks_.pumpMessages();
}

// Returns at once for a server that is not running, which is how RunStartup passes over a role
// that was never started.
void TLocalModels::WaitModelReady(TLlamaServer& server, const std::string& label) {
  if (!server.IsRunning()) return;
  currentLabel_ = label;
  for (;;) {
    if (server.WaitHealthy(150)) return;
    // A dead server gets RetryWithoutMlock. When that returns false the wait ends; otherwise
    // polling goes on with the relaunched process.
    if (!server.IsRunning() && !server.RetryWithoutMlock()) return;
    PumpOnce();
  }
}

void TLocalModels::StartLocalModels() {
  // Pumped messages may ask for a start-up while one runs (the settings window
  // closed, a restart): it runs again once this one is done, never nested.
  if (starting_) {
    // The running call's loop sees this flag after its current pass and runs RunStartup again.
    startAgain_ = true;
    return;
  }
  starting_ = true;
  do {
    startAgain_ = false;
    RunStartup();
  } while (startAgain_);
  starting_ = false;
}

// The embedder is launched first so it loads while the grounder and then the brain are waited on.
// The grounder is only waited for here; its start comes from applying the settings.
void TLocalModels::RunStartup() {
  StartEmbedder();
  if (hooks_.grounderIsLocal && hooks_.grounderIsLocal()) WaitModelReady(grounder_, "Grounder model");

  if (hooks_.brainIsLocal && hooks_.brainIsLocal() && hooks_.settings) {
    // Taken before EnsureRoleServer, so brainLoadMs covers both launching and loading.
    const int64_t startMs = NowMs();
    Json& root = hooks_.settings();
    const Json* brain = root.Find("brain");
    if (brain && brain->IsObject()) {
      // The brain's context comes from "maxTokens", defaulting to kBrainContext.
      EnsureRoleServer(*brain, root, brain_, kBrainPort, static_cast<int>((*brain)["maxTokens"].AsInt(kBrainContext)),
                       true);
    }
    if (hooks_.sessionStage) hooks_.sessionStage("loading the brain");
    WaitModelReady(brain_, "Brain model");

    // Remember a model that cannot be locked, so later starts skip the failing attempt.
    if (brain_.IsRunning() && brain_.NoMlock() && brain && brain->IsObject() &&
        (*brain)["noMlockFor"].AsString() != brain_.ModelPath()) {
      root["brain"]["noMlockFor"] = brain_.ModelPath();
      if (hooks_.saveSettings) hooks_.saveSettings();
    }
    // Called even when the brain failed, so the failure itself gets reported.
    FirstLoadReport(startMs);
  }

  if (hooks_.sessionStage) hooks_.sessionStage("ready");
  // Only a label that was shown is taken down, so a start-up that waited on nothing sends no
  // "off".
  if (labelShown_) {
    if (hooks_.setModelsLoading) hooks_.setModelsLoading(false, "");
    labelShown_ = false;
    shownLabel_.clear();
  }
}

void TLocalModels::Fact(const std::string& key, const Json& value) {
  if (hooks_.sessionFact) hooks_.sessionFact(key, value);
}

// A missing model file leaves firstLoadReported_ false, so a later start-up reports again. The
// "not downloaded" fact is withheld while a download runs.
void TLocalModels::FirstLoadReport(int64_t startMs) {
  if (firstLoadReported_) return;
  const bool modelExists = FileExists(brain_.ModelPath());
  if (!modelExists) {
    if (!(hooks_.downloadRunning && hooks_.downloadRunning())) Fact("brainGPU", "not downloaded");
    return;
  }
  firstLoadReported_ = true;
  if (hooks_.hardwareReport) hooks_.hardwareReport();
  if (!brain_.IsRunning()) {
    Fact("brainGPU", "failed to start");
    Fact("brainFail", brain_.FailureReason());
    if (hooks_.timeline) hooks_.timeline("brain failed to start");
    return;
  }
  const int64_t loadMs = NowMs() - startMs;
  Fact("brainLoadMs", loadMs);
  // Only a log containing "offloaded " sets brainOffload_ and brainGPU. On an integrated GPU the
  // fact reads like "29/29 iGPU".
  const std::string offload = OffloadText(brain_.TakeLog());
  if (!offload.empty()) {
    brainOffload_ = offload;
    const bool integrated = hooks_.isIntegratedGpu && hooks_.isIntegratedGpu();
    Fact("brainGPU", offload + (integrated ? " iGPU" : ""));
  }
  Fact("ctx", brain_.Ctx());
  if (hooks_.freeVramMB && hooks_.vramMB) {
    // Used memory is the total minus the measured free memory: 8192 and 2048 give 6144. Nothing is
    // sent when free memory cannot be measured.
    if (const std::optional<int64_t> free = hooks_.freeVramMB()) Fact("vramUsedMB", hooks_.vramMB() - *free);
  }
  if (hooks_.freeRamGB) Fact("ramFreeGB", hooks_.freeRamGB());
  // Uses integer division, so a load of 1999 ms reads "brain ready in 1 s".
  if (hooks_.timeline) hooks_.timeline("brain ready in " + std::to_string(loadMs / 1000) + " s");
}

bool TLocalModels::RestartCrashedBrain() {
  // Returns false for an online brain or one still running, so calling it for a live brain changes
  // nothing.
  if (!(hooks_.brainIsLocal && hooks_.brainIsLocal()) || brain_.IsRunning()) return false;
  const std::string reason = brain_.FailureReason();
  Fact("brainFail", reason);
  // Utf8Suffix keeps the cut on a character boundary.
  const std::string log = Utf8Suffix(brain_.TakeLog(), kCrashLogBytes);

  // With no folder hook, or an empty folder, no file is written. With no clock hook, the stamp is
  // empty.
  const std::string folder = hooks_.appDataFolder ? hooks_.appDataFolder() : std::string();
  if (!folder.empty()) {
    const std::string stamp = hooks_.localTimeNow ? TimeStamp(hooks_.localTimeNow()) : std::string();
    const std::string path = JoinPath(folder, "brain-crash.log");
    Status written = MakeFolders(folder);
    // The file is written only after its folder exists. Either failure is logged, and the restart
    // goes on.
    if (written) written = WriteFileAtomic(path, stamp + "  " + reason + "\r\n" + log);
    if (!written) LogWarning("Could not write " + path + ": " + written.error());
  }
  if (hooks_.postTaskError) hooks_.postTaskError(kCrashTaskLine);
  // Blocks this thread until the main thread has applied the settings and run the start-up.
  RestartServers();
  return brain_.IsRunning();
}

bool TLocalModels::FreeVramForJob(int64_t neededMB) {
  const int64_t vram = hooks_.vramMB ? hooks_.vramMB() : 0;
  // A card of unknown size, or a brain that is not running, never leads to a stop.
  if (vram <= 0 || !brain_.IsRunning()) return false;
  std::optional<int64_t> free = hooks_.freeVramMB ? hooks_.freeVramMB() : std::nullopt;
  if (!free) {
    // Not measurable: assume the brain's files fill the card.
    const TLlamaServerSettings settings = brain_.Settings();
    const uint64_t bytes = FileSize(settings.ModelPath).value_or(0) +
                           (settings.MmprojPath.empty() ? 0 : FileSize(settings.MmprojPath).value_or(0));
    free = vram - static_cast<int64_t>(bytes / (1024 * 1024));
  }
  // Free memory equal to the need is enough.
  if (*free >= neededMB) return false;
  brain_.Stop();
  return true;
}

void TLocalModels::RestartServers() {
  const auto restart = [this] {
    if (hooks_.applyConfig) hooks_.applyConfig();
    StartLocalModels();
  };
  // Already on the main thread, so the restart runs directly.
  if (IsOnMainThread()) {
    restart();
    return;
  }
  // A failure to hand the work over is only logged; the caller gets no sign of it.
  if (Status ran = RunOnMainThread(restart); !ran) LogWarning("Restarting the local servers failed: " + ran.error());
}

void TLocalModels::StopAll() {
  brain_.Stop();
  grounder_.Stop();
  embedder_.Stop();
}
