// TAgentThread: the thread of one task. It runs the loop once: the start of
// the task, the turns (look, ask, parse, act) until something ends the task,
// and the end of the task. Created by TBrainSession::Start on the main thread;
// everything else runs on the thread itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "agent/action_names.h"
#include "agent/action_fields.h"
#include "agent/agent_ops.h"
#include "agent/macro_steps.h"
#include "base/json.h"
#include "base/native_thread.h"
#include "base/result.h"

class TBrainSession;

class TAgentThread {
 public:
  static constexpr size_t kStackBytes = 4u << 20;

  TAgentThread(TBrainSession& session, std::string taskText);
  ~TAgentThread();  // joins
  TAgentThread(const TAgentThread&) = delete;
  TAgentThread& operator=(const TAgentThread&) = delete;

  // Starts the thread (main thread).
  Status Start();
  bool Finished() const { return thread_.Finished(); }
  void Join() { thread_.Join(); }

 private:
  // How the loop goes on after a step.
  enum class TFlow {
    Next,      // the next action (or the next turn)
    DropRest,  // drop the rest of the reply
    EndTask,   // the task is over; task.result says why
  };

  void Execute();
  void StartOfTask();
  void RunTurns();
  // One turn; false when the task is over.
  bool Turn();
  // Next: the turn goes on; DropRest: the turn ends here; EndTask.
  TFlow CaptureBrainPicture();
  bool CaptureGrounderPicture();  // false: the turn ends here, silently
  void TakeNewMessages();
  TBrainReply AskTheBrain();
  // Parses and runs the reply, with the failure handling of the turn.
  TFlow ProcessReply(const TBrainReply& reply);
  TFlow RunActions(Json& actions);
  TFlow RunAction(const Json& item, bool isLast);
  TFlow Dispatch(const TActionFields& action, const TMacroSteps& steps, bool isLast);
  TFlow AfterHandler(TActionKind kind);
  void RunScreenAction(const TActionFields& action);
  void RunInformationAction(const TActionFields& action);
  void RunMacroSteps(const TMacroSteps& steps);
  void RefuseCutReply(const std::string& name);
  TFlow HandleNote(const TActionFields& action);
  TFlow HandleChat(const TActionFields& action, bool isLast);
  void HandleTalk(const TActionFields& action);
  void HandleWait(const TActionFields& action);
  TFlow ReplyFailure(const TBrainReply& reply);
  TFlow EndWith(const std::string& result);
  void EndTurnGuards();
  void EndOfTask();

  // Aborts the chat request in flight while the task is stopped, so that a stop
  // that comes just before a request registers still ends it.
  void WatchForStop();

  TBrainSession& session_;
  const std::string taskText_;
  NativeThread thread_;

  std::string currentText_;  // text of the action being run, for the failure handling
  TBrainReply lastReply_;

  std::mutex watchLock_;
  std::condition_variable watchWake_;
  bool watchEnd_ = false;
  std::thread watcher_;
};
