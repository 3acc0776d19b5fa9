// TLlamaServer: one local inference server (llama.cpp's llama-server) for one
// model role, run as a child process on 127.0.0.1. It builds the command line,
// starts and stops the process, keeps the bounded console log, polls the health
// endpoints while the model loads, says in a few words why a server ended, and
// makes the one retry without memory locking.
//
// Threads: the main thread starts, waits for and stops servers; a TDrainThread
// per running process empties its pipe every 30 ms; any thread may drain, read
// the log, ask for the failure reason or stop the server (a media job frees
// graphics memory from its own thread). One lock guards the log, the process
// and the stored settings. Nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/native_thread.h"

class ChildProcess;
class TLlamaServer;

// The settings of one start; they outlive a stop so that a retry can start the
// same server again and a later settings check can compare against them.
struct TLlamaServerSettings {
  std::string ExePath;
  std::string ModelPath;
  std::string MmprojPath;
  int32_t Port = 0;
  int32_t GpuLayers = -1;  // negative: automatic
  int32_t Ctx = 0;
  std::string ExtraArgs;
  bool NoMlock = false;
  // Demanded of every caller but the health check; empty for none.
  std::string ApiKey;
};

// The extra-arguments string as separate items: a double quote toggles quoting
// and is dropped, a space outside quotes ends an item, empty items are dropped.
std::vector<std::string> SplitExtraArgs(std::string_view extraArgs);

// The server's arguments after the program path. The projector is passed only
// when `mmprojExists` (the caller checks the file).
std::vector<std::string> LlamaServerArguments(const TLlamaServerSettings& settings, bool mmprojExists);

// Why a server ended, from its log (see TLlamaServer::FailureReason).
std::string DiagnoseServerExit(const std::string& log, uint32_t exitCode);

// Appends console output to a log bounded to `limit` bytes: when it grows past
// the limit only its last bytes are kept, starting at a character boundary.
void AppendBoundedLog(std::string& log, std::string_view text, size_t limit);

// Drains its server's pipe every 30 ms while the process runs. Created running
// with a 4 MB stack; the server ends it, waits for it and frees it.
class TDrainThread {
 public:
  explicit TDrainThread(TLlamaServer& server);
  ~TDrainThread();  // Terminate + WaitFor
  TDrainThread(const TDrainThread&) = delete;
  TDrainThread& operator=(const TDrainThread&) = delete;

  bool Started() const { return thread_.Joinable(); }
  void Terminate();
  void WaitFor();

 private:
  void Execute();

  TLlamaServer& server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool terminated_ = false;
  NativeThread thread_;
};

class TLlamaServer {
 public:
  static constexpr size_t kLogLimit = 262'144;
  static constexpr const char* kHost = "127.0.0.1";

  TLlamaServer();
  // Stops the process.
  virtual ~TLlamaServer();
  TLlamaServer(const TLlamaServer&) = delete;
  TLlamaServer& operator=(const TLlamaServer&) = delete;

  // Starts the server and returns true when the process runs right after the
  // launch; does not wait for the model. A missing program or model file
  // returns false and changes nothing else. Main thread.
  bool Start(const std::string& exePath, const std::string& modelPath, const std::string& mmprojPath, int32_t port,
             int32_t gpuLayers, int32_t ctx, const std::string& extraArgs);
  // The key the next start demands of callers (see LocalServerKey); kept
  // across starts. Main thread.
  void SetApiKey(const std::string& key);
  // Ends the drain thread and the process; safe when nothing runs.
  void Stop();
  // A process exists and has not exited.
  bool IsRunning() const;
  // A process object exists (from a start until the next stop), running or not.
  bool HasProcess() const;
  // The process's id while a process object exists, else 0 (for the log and tests).
  uint32_t ProcessId() const;
  // Moves the output waiting in the pipe into the log.
  void Drain();
  // Drains, then returns the log and empties it.
  std::string TakeLog();
  // Drains, then returns a copy of the log (the settings window shows it).
  std::string LogText();
  // A short reason why the process ended; empty while it runs or when no
  // process was started since the last stop.
  std::string FailureReason();
  // The one automatic retry after a memory-lock failure ("GGML_ASSERT(addr)"
  // in the log of an ended server): starts again without locking.
  bool RetryWithoutMlock();
  // True once the server answers GET /health or /v1/models with 200; false at
  // the deadline or as soon as the process has ended. At most one check per
  // 400 ms, across calls.
  bool WaitHealthy(int timeoutMs);
  // "http://127.0.0.1:<port>/v1/chat/completions".
  std::string ChatURL() const;

  // The settings of the last start.
  TLlamaServerSettings Settings() const;
  std::string ModelPath() const;
  std::string MmprojPath() const;
  int32_t Port() const;
  int32_t Ctx() const;
  int32_t GpuLayers() const;
  bool NoMlock() const;
  // Set before a start: the next start skips memory locking.
  void SetNoMlock(bool noMlock);

 private:
  std::shared_ptr<ChildProcess> CurrentProcess() const;
  void StopLocked();   // stopMutex_ held
  void DrainLocked();  // lock_ held

  mutable std::mutex lock_;
  std::shared_ptr<ChildProcess> process_;  // under lock_
  TLlamaServerSettings settings_;          // under lock_
  bool started_ = false;                   // a start stored settings (under lock_)
  std::string log_;                        // under lock_
  std::string pendingBytes_;               // an incomplete character at the pipe's end (under lock_)
  std::unique_ptr<TDrainThread> drainer_;  // main thread (Start, Stop)
  std::mutex stopMutex_;                   // one Start or Stop at a time
  std::atomic<int64_t> lastCheckMs_{-1'000'000};
};
