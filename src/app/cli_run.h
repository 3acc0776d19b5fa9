// "agent-cli run TASK": one task performed headless with the settings of an
// agent folder, for scripts and scheduled jobs. Every report of the session is
// printed as one JSON line ({"kind": ..., "text": ...}); confirmations are
// answered no unless --yes was given; the exit code tells how the task ended.
// The command line's only thread is the main thread of the session.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "app/settings_apply.h"
#include "base/result.h"

class TSettingsStore;

// Exit codes of "run".
enum TRunExit : int {
  kRunDone = 0,
  kRunFailed = 1,  // the task could not run at all (settings, agent folder)
  kRunBadArguments = 2,
  kRunStopped = 3,
  kRunError = 4,
  kRunStuck = 5,
  kRunLimit = 6,
  kRunTimedOut = 7,
};
int RunExitCode(const std::string& result);

struct TRunArgs {
  std::string task;
  std::string agentFolder;  // empty: the agent folder beside the program
  bool yes = false;
  int timeoutSeconds = 0;  // 0: no limit
};
// Reads everything after "run"; the error is the usage complaint.
Result<TRunArgs> ParseRunArgs(const std::vector<std::string>& args);

// What the command needs besides the session: the operation set (the real
// desktop on Windows), and the local model servers, which start before the
// settings are applied and stop when the command ends.
class TRunModels {
 public:
  virtual ~TRunModels() = default;
  // Hooks for applying the settings (the local servers' addresses).
  virtual TApplyHooks ApplyHooks() = 0;
  // After the settings were applied: start the local servers and wait for
  // them; false when the brain cannot run (the reason went to `say`).
  virtual bool StartLocalModels() = 0;
};
struct TRunPlatform {
  std::function<TAgentOps()> buildOps;
  // Makes the local models of the settings (null: none).
  std::function<std::unique_ptr<TRunModels>(TSettingsStore& settings, const std::string& agentFolder,
                                            std::function<void(const std::string& kind, const std::string& text)> say)>
      makeModels;
};

// The program's own local models for a run: the servers of the settings'
// local roles, started before the task and stopped after it; nothing is
// downloaded (a missing model file is said, and the task ends on its error).
std::unique_ptr<TRunModels> MakeRunModels(TSettingsStore& settings, const std::string& agentFolder,
                                          std::function<void(const std::string& kind, const std::string& text)> say);

// Runs the command; `emit` gets each JSON line (without its line end).
int RunTaskCommand(const TRunArgs& args, const TRunPlatform& platform,
                   const std::function<void(const std::string& line)>& emit);

extern const char* const kRunCommandUsage;
