// The model-server stand-in: serves the inference server's HTTP interface on
// 127.0.0.1 from a scenario (health with a loading delay, model list, scripted
// chat completions plain or streamed, hashed embeddings), writes its log lines on
// cue and records every request it receives.
//
// Threads: Start/Stop from one owning thread; a startup thread writes the timed
// log lines and ends loading; each HTTP connection runs the handler on its own
// thread. The hooks are called from those threads, one line at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/http_server.h"
#include "base/result.h"
#include "model_server/chat_reply.h"
#include "model_server/scenario.h"
#include "model_server/standin_options.h"

struct StandinHooks {
  // One log line without its line end; the program writes it to stdout or stderr.
  std::function<void(bool to_stderr, std::string_view line)> write_line;
  // The scenario ends the process with this code; the program exits at once.
  // Without a hook (tests in-process) the stand-in just stops answering.
  std::function<void(int code)> exit;
};

class ModelServerStandin {
 public:
  ModelServerStandin(StandinOptions options, Scenario scenario, StandinHooks hooks);
  ~ModelServerStandin();  // stops
  ModelServerStandin(const ModelServerStandin&) = delete;
  ModelServerStandin& operator=(const ModelServerStandin&) = delete;

  // Binds 127.0.0.1 at the options' port (0: a free one) and begins "loading".
  Result<int> Start();
  // Ends pauses in progress, the startup thread and every connection.
  void Stop();

  int Port() const { return port_; }  // owning thread, after Start
  bool Loaded() const { return loaded_.load(); }
  // The code of the exit the scenario asked for, once it has.
  std::optional<int> ExitCode() const;

 private:
  void RunStartup();
  void Handle(const HttpServerRequest& request, HttpResponseWriter& writer);
  void HandleChat(const HttpServerRequest& request, HttpResponseWriter& writer, int64_t seq);
  void HandleEmbeddings(const HttpServerRequest& request, HttpResponseWriter& writer);
  void HandleModels(HttpResponseWriter& writer);
  bool KeyAccepted(const HttpServerRequest& request) const;
  void Record(const HttpServerRequest& request, int64_t seq);
  const ScriptedReply& PickReply(const ChatRequestView& chat);
  // Sleeps up to `ms`; false when the stand-in is stopping.
  bool Pause(int ms);
  bool PauseUntil(std::chrono::steady_clock::time_point when);
  void WriteLine(bool to_stderr, std::string_view line);
  void RequestExit(int code);

  const StandinOptions options_;
  const Scenario scenario_;
  const StandinHooks hooks_;
  HttpServer http_;
  int port_ = 0;
  std::string record_path_;  // the options' path with "{port}" filled in
  std::chrono::steady_clock::time_point started_;
  std::thread startup_;
  std::atomic<bool> loaded_{false};
  std::atomic<int> exit_code_{-1};

  std::mutex mutex_;  // guards stopping_, next_reply_, request_count_, and port_ and
                      // record_path_ while Start sets them
  std::condition_variable wake_;
  bool stopping_ = false;
  size_t next_reply_ = 0;
  int64_t request_count_ = 0;

  std::mutex record_mutex_;  // one writer of the record file at a time
  bool record_failed_ = false;
  std::mutex log_mutex_;     // whole lines, never interleaved
};
