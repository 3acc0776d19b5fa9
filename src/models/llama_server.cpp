/*
 * Runs a local inference server as a child process and turns its console output into a bounded log
 * and short failure reasons. Start stores the settings under lock_, builds the command line with
 * LlamaServerArguments and launches the process. It then creates a TDrainThread that calls Drain
 * every 30 ms while the process runs. Drain, TakeLog, LogText and FailureReason all go through
 * DrainLocked, which moves pipe bytes into log_. Start and Stop are serialized by stopMutex_, and
 * lock_ is taken inside it, so RetryWithoutMlock releases lock_ before it calls Start.
 */
#include "models/llama_server.h"

#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/process.h"
#include "base/text.h"

namespace {

// Stack size of each TDrainThread: 4u << 20 is 4 MB.
constexpr size_t kDrainStackBytes = 4u << 20;
constexpr int kDrainIntervalMs = 30;
// Minimum gap between health checks. It is kept across WaitHealthy calls through lastCheckMs_, so
// repeated short waits cannot poll faster.
constexpr int kCheckSpacingMs = 400;
constexpr int kHealthSleepMs = 25;

// The server's own hint when a reasoning budget runs out: it is appended to the
// model's thoughts, so it starts with a space.
constexpr const char* kBudgetMessage =
    " (Thinking time is up. Write the next actions now, in the required format, from the plan so far.)";

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "GGML_ASSERT(...)" with the source location in front of it: the text back to
// the line break or the last path separator, so a full path shows as its file
// name and line.
std::string AssertionReason(const std::string& log) {
  const size_t at = log.find("GGML_ASSERT");
  // When the match opens the log there is nothing before it, and at - 1 would wrap, so the search
  // is skipped. Example: "...\src\ggml-backend.cpp:1862: GGML_ASSERT(addr) failed" yields the
  // location "ggml-backend.cpp:1862:" and the reason "ggml-backend.cpp:1862: GGML_ASSERT(addr)".
  const size_t boundary = at == 0 ? std::string::npos : log.find_last_of("\r\n/\\", at - 1);
  const size_t begin = boundary == std::string::npos ? 0 : boundary + 1;
  const std::string location = Trim(std::string_view(log).substr(begin, at - begin));
  // Looks at most 80 bytes from the match. The text ends at the first closing parenthesis, or at a
  // line break when none falls in that window.
  std::string_view window = std::string_view(log).substr(at, 80);
  const size_t close = window.find(')');
  if (close != std::string_view::npos) {
    window = window.substr(0, close + 1);
  } else {
    window = window.substr(0, window.find_first_of("\r\n"));
  }
  return location + " " + Utf8Prefix(window, window.size());
}

// The log's last line, with every path cut to its file name, so a reason never
// shows a user's folders.
std::string LastLineWords(const std::string& log) {
  // Trailing whitespace is skipped so a final newline does not make the last line empty; an
  // all-blank log gives an empty result.
  const size_t end = log.find_last_not_of(" \t\r\n\f\v");
  if (end == std::string::npos) return {};
  const std::string_view kept = std::string_view(log).substr(0, end + 1);
  const size_t lineBreak = kept.find_last_of("\r\n");
  const std::string line = Trim(lineBreak == std::string_view::npos ? kept : kept.substr(lineBreak + 1));
  std::string joined;
  size_t pos = 0;
  // The loop uses <= so the last word, with no space after it, is still taken. Each kept word gets
  // a leading space, so the result starts with one.
  while (pos <= line.size()) {
    size_t space = line.find(' ', pos);
    if (space == std::string::npos) space = line.size();
    std::string_view word = std::string_view(line).substr(pos, space - pos);
    // A word with a slash or backslash keeps only what follows the last slash, backslash or colon:
    // "C:\models\brain.gguf" becomes "brain.gguf".
    if (word.find_first_of("\\/") != std::string_view::npos) word = word.substr(word.find_last_of("\\/:") + 1);
    if (!word.empty()) {
      joined += ' ';
      joined += word;
    }
    pos = space + 1;
  }
  return joined;
}

}  // namespace

// Example: --record "C:\my dir\r.jsonl" -lv 2 gives four items, with the quoted path kept whole
// and its quotes removed. Only spaces separate items, so tabs stay inside them.
std::vector<std::string> SplitExtraArgs(std::string_view extraArgs) {
  const std::string text = Trim(extraArgs);
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) items.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) items.push_back(std::move(current));
  return items;
}

std::vector<std::string> LlamaServerArguments(const TLlamaServerSettings& settings, bool mmprojExists) {
  // Fixed order: model, optional projector, network and load flags, the budget message, the extra
  // arguments, and the API key last.
  std::vector<std::string> args = {"--model", settings.ModelPath};
  if (!settings.MmprojPath.empty() && mmprojExists) args.insert(args.end(), {"--mmproj", settings.MmprojPath});
  args.insert(args.end(), {"--host", TLlamaServer::kHost, "--port", std::to_string(settings.Port), "-ngl",
                           settings.GpuLayers < 0 ? std::string("auto") : std::to_string(settings.GpuLayers), "-c",
                           std::to_string(settings.Ctx), "--flash-attn", "auto"});
  // Memory locking is requested unless NoMlock is set, which RetryWithoutMlock does after a lock
  // failure.
  if (!settings.NoMlock) args.insert(args.end(), {"--load-mode", "mlock"});
  args.insert(args.end(), {"--reasoning-budget-message", kBudgetMessage, "-lv", "4"});
  for (std::string& item : SplitExtraArgs(settings.ExtraArgs)) args.push_back(std::move(item));
  if (!settings.ApiKey.empty()) args.insert(args.end(), {"--api-key", settings.ApiKey});
  return args;
}

std::string DiagnoseServerExit(const std::string& log, uint32_t exitCode) {
  const std::string lower = AsciiLower(log);
  // Graphics-memory markers are checked before the general out-of-memory ones, so a log holding
  // both is reported as a graphics-memory failure.
  if (Contains(lower, "erroroutofdevicememory") || Contains(lower, "out of device memory")) {
    return "out of graphics memory";
  }
  if (Contains(lower, "out of memory") || Contains(lower, "failed to allocate") || Contains(lower, "bad_alloc")) {
    return "out of memory";
  }
  if (Contains(lower, "devicelost")) return "graphics device lost";
  // Passes the original log rather than the lowered copy, so the assertion text keeps its case.
  if (Contains(lower, "ggml_assert")) return AssertionReason(log);
  if (Contains(lower, "failed to load model") || Contains(lower, "error loading model")) return "model failed to load";

  // Fallback is the exit code in eight hex digits: 3 gives "exit 0x00000003", 15 characters plus
  // the terminator.
  char code[24];
  std::snprintf(code, sizeof code, "exit 0x%.8X", static_cast<unsigned>(exitCode));
  std::string reason = code;
  const std::string words = LastLineWords(log);
  // The words already start with a space, giving "exit 0x00000003: loading brain.gguf failed
  // early".
  if (!words.empty()) reason += ":" + Utf8Prefix(words, 120);
  return reason;
}

void AppendBoundedLog(std::string& log, std::string_view text, size_t limit) {
  log.append(text);
  if (log.size() <= limit) return;
  // Erases from the front so that what remains is Utf8Suffix(log, limit). With limit 262144 and
  // 262150 bytes of ASCII, the first 6 bytes go.
  log.erase(0, log.size() - Utf8Suffix(log, limit).size());
}

// --- TDrainThread ---

TDrainThread::TDrainThread(TLlamaServer& server) : server_(server) {
  // If the thread fails to start, the server still runs without a drainer and Started() is false.
  // Output then reaches the log only through Drain, LogText, TakeLog, FailureReason or
  // WaitHealthy.
  auto started = NativeThread::Start(kDrainStackBytes, [this] { Execute(); });
  if (started) {
    thread_ = std::move(*started);
  } else {
    LogWarning("The local server's output thread did not start: " + started.error());
  }
}

TDrainThread::~TDrainThread() {
  // Terminate wakes the waiting thread at once, so the join waits for at most one drain, not a
  // full interval.
  Terminate();
  WaitFor();
}

void TDrainThread::Terminate() {
  std::lock_guard lock(mutex_);
  terminated_ = true;
  wake_.notify_all();
}

void TDrainThread::WaitFor() {
  if (thread_.Joinable()) thread_.Join();
}

void TDrainThread::Execute() {
  std::unique_lock lock(mutex_);
  while (!terminated_) {
    // mutex_ is released during the drain, which takes the server's lock_, so Terminate never
    // waits behind a drain.
    lock.unlock();
    if (server_.IsRunning()) server_.Drain();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kDrainIntervalMs), [&] { return terminated_; });
  }
}

// --- TLlamaServer ---

TLlamaServer::TLlamaServer() = default;

TLlamaServer::~TLlamaServer() { Stop(); }

std::shared_ptr<ChildProcess> TLlamaServer::CurrentProcess() const {
  // Returns a copy of the pointer so callers can poll or kill the process without holding lock_,
  // and the object outlives a concurrent reset of process_.
  std::lock_guard lock(lock_);
  return process_;
}

bool TLlamaServer::Start(const std::string& exePath, const std::string& modelPath, const std::string& mmprojPath,
                         int32_t port, int32_t gpuLayers, int32_t ctx, const std::string& extraArgs) {
  std::lock_guard starting(stopMutex_);
  // The previous process is stopped before the files are checked. A refused start leaves the
  // settings and log of the previous start.
  StopLocked();
  if (!FileExists(exePath) || !FileExists(modelPath)) return false;

  TLlamaServerSettings settings;
  {
    std::lock_guard lock(lock_);
    // NoMlock and ApiKey are not overwritten, so SetNoMlock, SetApiKey or a retry's choice carries
    // into this start.
    settings_.ExePath = exePath;
    settings_.ModelPath = modelPath;
    settings_.MmprojPath = mmprojPath;
    settings_.Port = port;
    settings_.GpuLayers = gpuLayers;
    settings_.Ctx = ctx;
    settings_.ExtraArgs = extraArgs;
    started_ = true;
    log_.clear();
    pendingBytes_.clear();
    settings = settings_;
  }

  // exePath goes in front because LlamaServerArguments returns only the arguments after the
  // program path.
  std::vector<std::string> args = LlamaServerArguments(settings, !mmprojPath.empty() && FileExists(mmprojPath));
  args.insert(args.begin(), exePath);
  ProcessOptions options;
  options.owned = true;  // in the program's kill-on-close job: no server outlives the program
  auto child = ChildProcess::Start(args, options);
  if (!child) {
    std::lock_guard lock(lock_);
    // The launch error goes into the log for LogText. process_ stays empty, so FailureReason
    // returns nothing for this attempt.
    AppendBoundedLog(log_, child.error() + "\n", kLogLimit);
    return false;
  }
  auto process = std::make_shared<ChildProcess>(std::move(*child));
  {
    std::lock_guard lock(lock_);
    // Stored before the running check so that StopLocked can drain the output of a process that
    // already ended.
    process_ = process;
  }
  if (!process->IsRunning()) {
    StopLocked();
    return false;
  }
  lastCheckMs_ = SteadyMs() - kCheckSpacingMs;  // the first health check may go at once
  drainer_ = std::make_unique<TDrainThread>(*this);
  return true;
}

void TLlamaServer::Stop() {
  std::lock_guard stopping(stopMutex_);
  StopLocked();
}

void TLlamaServer::StopLocked() {
  drainer_.reset();  // ends the thread and waits for it
  const std::shared_ptr<ChildProcess> process = CurrentProcess();
  if (!process) return;
  if (process->IsRunning()) {
    process->Kill(0);
    // Waits up to 150 × 30 ms, that is 4.5 s, for the exit, then carries on either way.
    for (int i = 0; i < 150 && process->IsRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Give the system a moment to release the port and the graphics memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::lock_guard lock(lock_);
  // Collects the last output before the process object is released; after that, HasProcess is
  // false and FailureReason is empty.
  DrainLocked();
  process_.reset();
}

bool TLlamaServer::IsRunning() const {
  const std::shared_ptr<ChildProcess> process = CurrentProcess();
  return process && process->IsRunning();
}

bool TLlamaServer::HasProcess() const { return CurrentProcess() != nullptr; }

uint32_t TLlamaServer::ProcessId() const {
  const std::shared_ptr<ChildProcess> process = CurrentProcess();
  return process ? process->Id() : 0;
}

void TLlamaServer::DrainLocked() {
  if (!process_) return;
  // Bytes held back by the previous drain go first so a split character is joined again. The
  // moved-from string is cleared because its state after a move is unspecified.
  std::string raw = std::move(pendingBytes_);
  pendingBytes_.clear();
  process_->ReadAvailable(raw);
  // A character cut by the pipe waits for its remaining bytes.
  const size_t held = process_->OutputEnded() ? 0 : raw.size() - CompleteUtf8Length(raw);
  // Example: a read ending with two bytes of a three-byte character gives held = 2, and those
  // bytes wait in pendingBytes_. Once output has ended nothing is held back.
  pendingBytes_.assign(raw, raw.size() - held, held);
  raw.resize(raw.size() - held);
  if (!raw.empty()) AppendBoundedLog(log_, DecodeConsoleText(raw), kLogLimit);
}

void TLlamaServer::Drain() {
  std::lock_guard lock(lock_);
  DrainLocked();
}

std::string TLlamaServer::TakeLog() {
  std::lock_guard lock(lock_);
  DrainLocked();
  std::string log = std::move(log_);
  log_.clear();
  return log;
}

std::string TLlamaServer::LogText() {
  std::lock_guard lock(lock_);
  DrainLocked();
  return log_;
}

std::string TLlamaServer::FailureReason() {
  std::string log;
  std::optional<int> exitCode;
  {
    std::lock_guard lock(lock_);
    if (!process_ || process_->IsRunning()) return {};
    exitCode = process_->ExitCode();
    DrainLocked();
    log = log_;
  }
  // The diagnosis runs on a copy outside lock_; a missing exit code counts as 0.
  return DiagnoseServerExit(log, static_cast<uint32_t>(exitCode.value_or(0)));
}

bool TLlamaServer::RetryWithoutMlock() {
  TLlamaServerSettings settings;
  {
    std::lock_guard lock(lock_);
    // Refuses when no start stored settings, when locking is already off (which limits this to one
    // retry), or when there is no program path.
    if (!started_ || settings_.NoMlock || settings_.ExePath.empty()) return false;
    if (process_ && process_->IsRunning()) return false;
    DrainLocked();
    // Matched case-sensitively on the exact text, unlike the lowered search in DiagnoseServerExit.
    if (!Contains(log_, "GGML_ASSERT(addr)")) return false;
    // Set before Start, which keeps the stored NoMlock, so this start and later ones skip locking.
    settings_.NoMlock = true;
    settings = settings_;
  }
  LogInfo("The local server could not lock its model in memory; starting it again without locking");
  // Called with lock_ released: Start takes lock_ itself, and std::mutex is not recursive.
  return Start(settings.ExePath, settings.ModelPath, settings.MmprojPath, settings.Port, settings.GpuLayers,
               settings.Ctx, settings.ExtraArgs);
}

bool TLlamaServer::WaitHealthy(int timeoutMs) {
  const int64_t deadline = SteadyMs() + timeoutMs;
  const std::string base = "http://" + std::string(kHost) + ":" + std::to_string(Port());
  const auto answers = [&](const char* path) {
    HttpRequest request;
    request.url = base + path;
    // A short connect timeout makes a port that is not yet listening fail fast.
    request.connect_timeout_ms = 150;
    request.read_timeout_ms = 1000;
    request.write_timeout_ms = 1000;
    request.max_body_bytes = 1u << 20;
    auto response = HttpSend(request);
    return response.ok() && response->status == 200;  // a connection error: not ready yet
  };
  while (SteadyMs() < deadline) {
    const int64_t now = SteadyMs();
    // After a check, the next one, even in a later call, waits until 400 ms have passed since that
    // check began.
    if (now - lastCheckMs_.load() < kCheckSpacingMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kHealthSleepMs));
      continue;
    }
    // Drains before each check so the log is current, then returns false at once if the process
    // has ended.
    Drain();
    if (!IsRunning()) return false;
    if (answers("/health") || answers("/v1/models")) return true;
    // Updated only after a failed check, using the time taken before the requests.
    lastCheckMs_ = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(kHealthSleepMs));
  }
  return false;
}

std::string TLlamaServer::ChatURL() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(Port()) + "/v1/chat/completions";
}

void TLlamaServer::SetApiKey(const std::string& key) {
  std::lock_guard lock(lock_);
  settings_.ApiKey = key;
}

TLlamaServerSettings TLlamaServer::Settings() const {
  std::lock_guard lock(lock_);
  return settings_;
}

std::string TLlamaServer::ModelPath() const { return Settings().ModelPath; }
std::string TLlamaServer::MmprojPath() const { return Settings().MmprojPath; }
int32_t TLlamaServer::Port() const { return Settings().Port; }
int32_t TLlamaServer::Ctx() const { return Settings().Ctx; }
int32_t TLlamaServer::GpuLayers() const { return Settings().GpuLayers; }
bool TLlamaServer::NoMlock() const { return Settings().NoMlock; }

void TLlamaServer::SetNoMlock(bool noMlock) {
  std::lock_guard lock(lock_);
  settings_.NoMlock = noMlock;
}
