// TLocalModels: the main window's management of the three local servers (the
// brain, the grounder and the embedder): choosing each role's files and port
// from the settings, starting them in order, waiting for them while the page
// shows a loading label, remembering a model that cannot be locked in memory,
// the first-load report for the usage statistics, restarting a crashed brain,
// and freeing the brain's graphics memory for a media job.
//
// Everything that belongs to the window comes in as hooks, so this runs and is
// tested without one. Threads: the main thread owns the object and calls
// everything but RestartCrashedBrain (the task thread), FreeVramForJob (a media
// job's thread) and RestartServers (any thread; it runs on the main thread).
// Hooks are called on the main thread unless their comment says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/civil_time.h"
#include "base/json.h"
#include "models/llama_server.h"

// The "embedder" settings name an online embeddings endpoint (a provider other
// than "Internal" with an address): no local embedder server is started then.
bool EmbedderIsOnline(const Json& embedderRole);

struct TLocalModelsHooks {
  // The settings document (agent\config.json); read on the main thread and, for
  // the brain's files, by FreeVramForJob. Written only by StartLocalModels.
  std::function<Json&()> settings;
  std::function<void()> saveSettings;
  // ApplyConfig on the main window's session (which resolves the brain's and
  // the grounder's servers through EnsureRoleServer).
  std::function<void()> applyConfig;
  // Which roles run locally (from the last application of the settings). The
  // brain's flag is also read on the task thread.
  std::function<bool()> brainIsLocal;
  std::function<bool()> grounderIsLocal;

  // The page.
  std::function<bool()> pageReady;
  std::function<void(bool on, const std::string& label)> setModelsLoading;
  // A note in the chat (ShowNote).
  std::function<void(const std::string& text)> showNote;
  // An "error" line for the running task. Task thread.
  std::function<void(const std::string& text)> postTaskError;
  // Handles the window messages waiting now, without blocking.
  std::function<void()> pumpMessages;

  // Usage statistics. brainFail may come from the task thread.
  std::function<void(const std::string& key, const Json& value)> sessionFact;
  std::function<void(const std::string& text)> timeline;
  std::function<void(const std::string& stage)> sessionStage;

  // Machine measures. vramMB is also called from a media job's thread, and
  // freeVramMB too (nothing when it cannot be measured).
  std::function<int64_t()> vramMB;
  std::function<std::optional<int64_t>()> freeVramMB;
  std::function<bool()> isIntegratedGpu;
  std::function<int64_t()> freeRamGB;
  // The capability report of the first brain load.
  std::function<void()> hardwareReport;
  std::function<bool()> downloadRunning;

  // The program's folder under the user's local application data, where
  // brain-crash.log goes, and the local time for its stamp. Task thread.
  std::function<std::string()> appDataFolder;
  std::function<CivilTime()> localTimeNow;
};

class TLocalModels {
 public:
  static constexpr int kBrainPort = 8090;
  static constexpr int kGrounderPort = 8092;
  static constexpr int kEmbedderPort = 8093;
  static constexpr int kBrainContext = 16384;
  static constexpr int kGrounderContext = 8192;
  static constexpr int kEmbedderContext = 2048;

  // `toolsDir` is the helper programs' folder (ToolsDir()), ending with a separator.
  TLocalModels(TLocalModelsHooks hooks, std::string toolsDir);
  // Stops the servers.
  ~TLocalModels();
  TLocalModels(const TLocalModels&) = delete;
  TLocalModels& operator=(const TLocalModels&) = delete;

  TLlamaServer& Brain() { return brain_; }
  TLlamaServer& Grounder() { return grounder_; }
  TLlamaServer& Embedder() { return embedder_; }

  // Resolves one role's files and port, stops its server when they changed
  // and, with `start`, starts it. Returns the role's chat-completions URL, or
  // "" when the role has no model file or the start failed (the user is told).
  std::string EnsureRoleServer(const Json& role, const Json& root, TLlamaServer& server, int defaultPort,
                               int defaultCtx, bool start);
  // Starts the embedder when retrieval is on and its model exists; no wait.
  void StartEmbedder();
  // The models start-up: embedder, grounder, brain, the memory-lock note, the
  // first-load report. Returns when the servers are ready or have died. A call
  // made while it runs (from a pumped message) makes it run once more instead.
  void StartLocalModels();
  // Blocks, pumping window messages, until the server is ready or has died.
  void WaitModelReady(TLlamaServer& server, const std::string& label);
  // The brain died during a task (task thread): records why, writes
  // brain-crash.log, tells the task and restarts the servers. True when the
  // brain runs again.
  bool RestartCrashedBrain();
  // A media job needs `neededMB` of graphics memory (its own thread): stops the
  // brain when the card lacks the room; true when it stopped it.
  bool FreeVramForJob(int64_t neededMB);
  // ApplyConfig, then StartLocalModels; from another thread it runs on the main
  // thread and returns when done.
  void RestartServers();
  // Stops all three (the restart-all command, before ApplyConfig).
  void StopAll();

  // The brain's offload text ("29/29") from its first load, for the hardware notices.
  std::string BrainOffload() const { return brainOffload_; }

 private:
  std::string ServerExe(const Json& root) const;
  bool PortAnswers(int port) const;
  void PumpOnce();
  void RunStartup();
  void FirstLoadReport(int64_t startMs);
  void Fact(const std::string& key, const Json& value);

  TLocalModelsHooks hooks_;
  std::string toolsDir_;
  TLlamaServer brain_;
  TLlamaServer grounder_;
  TLlamaServer embedder_;

  // Main thread.
  std::string currentLabel_;
  std::string shownLabel_;
  bool labelShown_ = false;
  bool firstLoadReported_ = false;
  std::string brainOffload_;
  bool starting_ = false;
  bool startAgain_ = false;
};

// What the user reads when a role's port answers before its server started.
std::string PortTakenNote(int port);
