#include "agent/agent_thread.h"

#include <chrono>
#include <exception>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "base/log.h"

namespace {

constexpr auto kStopWatchStep = std::chrono::milliseconds(20);

}  // namespace

TAgentThread::TAgentThread(TBrainSession& session, std::string taskText)
    : session_(session), taskText_(std::move(taskText)) {}

TAgentThread::~TAgentThread() { thread_.Join(); }

Status TAgentThread::Start() {
  auto thread = NativeThread::Start(kStackBytes, [this] { Execute(); });
  if (!thread.ok()) return MakeError(thread.error());
  thread_ = std::move(*thread);
  return {};
}

void TAgentThread::WatchForStop() {
  std::unique_lock lock(watchLock_);
  while (!watchEnd_) {
    watchWake_.wait_for(lock, kStopWatchStep);
    // Stop aborts the request in flight once; a request that registers just
    // after that (or a retry) is ended here.
    if (session_.Stopped()) session_.chatCalls_.Abort();
  }
}

void TAgentThread::Execute() {
  watcher_ = std::thread([this] { WatchForStop(); });
  JoinChatCalls(&session_.chatCalls_);
  try {
    StartOfTask();
    RunTurns();
  } catch (const std::exception& e) {
    LogError(std::string("The task loop failed: ") + e.what());
    session_.task.result = "error";
    session_.Report("error", "Something went wrong inside the agent, so the task stopped. Please try again.", true);
  }
  {
    std::lock_guard lock(watchLock_);
    watchEnd_ = true;
  }
  watchWake_.notify_all();
  watcher_.join();
  try {
    EndOfTask();
  } catch (const std::exception& e) {
    LogError(std::string("The end of the task failed: ") + e.what());
  }
  JoinChatCalls(nullptr);
  // Always last: the main thread may start the next task from OnTaskFinished.
  session_.FinishTask(session_.task.result);
}

void TAgentThread::StartOfTask() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  // The task's state starts fresh; the continue flag moves into it.
  s.task = TTaskState();
  s.task.continuation = s.ContinueFlag();
  s.SetContinueFlag(false);
  s.SetPaused(false);
  s.screen.targetLost = false;
  s.AgeData();
  if (ops.BackgroundReport) {
    if (const std::string report = ops.BackgroundReport(); !report.empty()) s.AddData(report, 3);
  }
  // Counters and per-task memories.
  if (ops.guards.OnTaskStart) ops.guards.OnTaskStart(s);
  s.screen.broughtForward = ops.ForegroundWindow ? ops.ForegroundWindow() : 0;
  s.screen.lastForeground = 0;
  ResetBrainRestartPermission();
  s.appName.clear();
  s.correctiveFlag = false;
  s.screen.zoomPending = false;
  s.screen.zoomX = s.screen.zoomY = -1;
  s.screen.adminMessageGiven = false;
  // The task text is the first message of the task.
  s.AddUserMessage(taskText_);
  // Language and identity.
  if (ops.DetectLanguage) s.SetUserLanguage(ops.DetectLanguage(s, taskText_));
  if (ops.IdentityText) s.SetIdentity(ops.IdentityText(s));
  // No sleep while the task runs.
  if (ops.StayAwake) ops.StayAwake(true);
}
