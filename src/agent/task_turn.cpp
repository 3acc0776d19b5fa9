// The turns of a task: look, ask, parse and act, until something ends it.
#include <cstdio>
#include <exception>

#include "agent/agent_thread.h"
#include "agent/brain_session.h"
#include "agent/loop_texts.h"
#include "agent/narration_order.h"
#include "agent/provider_errors.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/text.h"
#include "tools/text_path.h"

namespace {

constexpr int kCaptureFailuresToStop = 3;

// "[yyyy-mm-dd hh:nn] ", the prefix of the user's messages in the history.
std::string StampPrefix(const CivilTime& time) {
  char text[48];
  std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d] ", time.year, time.month, time.day, time.hour,
                time.minute);
  return text;
}

}  // namespace

void TAgentThread::RunTurns() {
  while (session_.task.turn < session_.StepLimit()) {
    if (!Turn()) return;
  }
}

bool TAgentThread::Turn() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  // A stop ends the task before anything else.
  if (s.Stopped()) {
    task.result = "stopped";
    return false;
  }
  s.TakePendingSettings();
  // Count the turn; once the intent step set a style, bring the target back.
  ++task.turn;
  ++s.stepCount_;
  if (!s.styleWord.empty()) {
    if (ops.PrepareTarget) {
      const bool away = ops.UserSwitchedAway && ops.UserSwitchedAway(s);
      ops.PrepareTarget(s, !away, false);
    } else {
      s.WaitIfPaused();
    }
  }
  // Without a target program, remember the foreground window of another program.
  if (s.screen.targetProgram.empty() && ops.ForegroundWindow) {
    const uintptr_t window = ops.ForegroundWindow();
    if (window != 0 && !(ops.IsOwnWindow && ops.IsOwnWindow(window))) s.screen.lastForeground = window;
  }
  // The pictures for the brain and the grounder.
  if (const TFlow flow = CaptureBrainPicture(); flow != TFlow::Next) return flow != TFlow::EndTask;
  if (!CaptureGrounderPicture()) return true;
  // Messages typed since the last turn, and the goal.
  TakeNewMessages();
  // Context and the brain.
  const TBrainReply reply = AskTheBrain();
  // A stop during the call ends the task as stopped, whatever the call returned.
  if (s.Stopped()) {
    task.result = "stopped";
    return false;
  }
  // Provider errors and an unreachable server end the task. The user learns
  // why at once: from the shipped texts, or through the model only when its
  // provider answered (an unreachable one would wait out every time-out).
  const bool providerFailed =
      !reply.httpError.empty() || (reply.notResponding && s.brain.provider != TProviderKind::Internal);
  if (providerFailed || reply.notResponding) {
    const bool localServer = !providerFailed;
    const std::string english = localServer ? kUnreachableServerText : ProviderErrorText(reply.httpError);
    const std::string shipped = ShippedFailureText(s.FailureTexts(), s.UserLanguage(), reply.httpError, localServer);
    if (!shipped.empty()) {
      s.Report("error", shipped, false, english);
    } else {
      s.Report("error", english, !reply.httpError.empty());
    }
    task.result = "error";
    return false;
  }
  // A pause holds the task here; a stop ends it.
  s.WaitIfPaused();
  if (s.Stopped()) {
    task.result = "stopped";
    return false;
  }
  // The reply's actions.
  task.turnFacts = TTurnFacts();
  if (ProcessReply(reply) == TFlow::EndTask) return false;
  // The settle time a note asked for, then the end-of-turn guards.
  if (task.settleMaxMs > 0 && ops.WaitAfterAction) ops.WaitAfterAction(task.settleMaxMs, task.settleQuietMs);
  task.settleMaxMs = task.settleQuietMs = 0;
  if (ops.guards.OnTurnEnd) {
    const TGuardEnd end = ops.guards.OnTurnEnd(s, task.turnFacts);
    if (end.end) {
      task.result = end.result;
      return false;
    }
  }
  return true;
}

TAgentThread::TFlow TAgentThread::CaptureBrainPicture() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  TCaptureJob job;
  job.config = s.brain;
  job.session = &s;
  const bool captured = ops.RunCaptureJob && ops.RunCaptureJob(job);
  if (!captured || job.jpeg.empty()) {
    if (s.Stopped()) {
      task.result = "stopped";
      return TFlow::EndTask;
    }
    ++task.captureFailures;
    std::string why;
    if (!ops.RunCaptureJob) {
      why = NotAvailableNote("RunCaptureJob");
    } else if (captured) {
      why = "the capture returned an EMPTY image";
    } else if (ops.LastCaptureError) {
      why = ops.LastCaptureError();
    }
    s.Report("task", "capture FAILED (" + std::to_string(task.captureFailures) + " in a row) — " + HtmlEscape(why));
    if (task.captureFailures < kCaptureFailuresToStop) return TFlow::DropRest;
    s.Report("error", kCannotSeeText, true);
    task.result = "error";
    return TFlow::EndTask;
  }
  task.captureFailures = 0;
  s.brain.vision = job.config.vision;
  // Unchanged screens are counted by the guards.
  const std::string signature = ops.PictureSignature ? ops.PictureSignature(job.jpeg) : job.jpeg;
  const bool same = task.hasSignature && signature == task.lastSignature;
  task.lastSignature = signature;
  task.hasSignature = true;
  if (ops.guards.OnPicture) {
    if (const TGuardEnd end = ops.guards.OnPicture(s, same); end.end) {
      task.result = end.result;
      return TFlow::EndTask;
    }
  }
  if (ops.DuplicationResetDirty) ops.DuplicationResetDirty();
  s.screen.brainPicture = Base64Encode(job.jpeg);
  return TFlow::Next;
}

bool TAgentThread::CaptureGrounderPicture() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TCaptureJob job;
  job.config = s.grounder;
  job.session = &s;
  job.noCursor = true;
  if (!ops.RunCaptureJob || !ops.RunCaptureJob(job) || job.jpeg.empty()) return false;
  s.grounder.vision = job.config.vision;
  s.screen.grounderPicture = Base64Encode(job.jpeg);
  return true;
}

void TAgentThread::TakeNewMessages() {
  TBrainSession& s = session_;
  const std::vector<std::string> messages = s.TakeInbox();
  if (messages.empty()) return;
  const std::string stamp = StampPrefix(s.Clock().LocalNow());
  for (const std::string& text : messages) {
    Json message = Json::MakeObject();
    message["role"] = "user";
    message["content"] = stamp + text;
    s.History().Push(std::move(message));
  }
  const TAgentOps& ops = s.Ops();
  const std::string goal = Trim(ops.RunIntent(s, s.screen.brainPicture));
  if (!goal.empty() && !EqualsIgnoreCase(goal, Trim(s.task.goal))) {
    s.ShowAction("intent", "", "", goal, "");
    Json intent = Json::MakeObject();
    intent["action"] = "intent";
    intent["text"] = goal;
    Json message = Json::MakeObject();
    message["role"] = "assistant";
    message["content"] = intent.Dump();
    s.History().Push(std::move(message));
    s.task.goal = goal;
    s.task.goalChanged = true;
    // The knowledge found for the old goal does not serve the new one.
    s.task.knowledgeQuery.clear();
    s.task.lastKnowledgeQuery.clear();
    s.task.knowledgeBestScore = 0;
  }
  s.SaveHistory();
}

TBrainReply TAgentThread::AskTheBrain() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  const TBrainContext context = ops.BuildContext(s);
  const int64_t started = s.Clock().NowMs();
  TBrainReply reply = ops.AskBrain(s, context, s.screen.brainPicture);
  if (ops.UsageBrainTime) ops.UsageBrainTime(s.Clock().NowMs() - started);
  return reply;
}

TAgentThread::TFlow TAgentThread::ProcessReply(const TBrainReply& reply) {
  TBrainSession& s = session_;
  lastReply_ = reply;
  currentText_.clear();
  try {
    auto parsed = Json::Parse(reply.actions);
    // Nothing to act on: the failure handling decides between a retry and the end.
    if (!parsed.ok() || !parsed->IsArray() || parsed->empty()) return ReplyFailure(reply);
    Json actions = std::move(*parsed);
    ReorderNarration(actions);
    if (s.Ops().guards.OnReply) s.Ops().guards.OnReply(s, actions);
    return RunActions(actions);
  } catch (const std::exception& e) {
    LogError(std::string("A reply could not be handled: ") + e.what());
    return ReplyFailure(reply);
  }
}
