// Running the actions of one reply: reading each, the history message, the
// guards, the dispatch table and what follows each handler.
#include "agent/action_names.h"
#include "agent/agent_thread.h"
#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/server_error_text.h"
#include "agent/task_log.h"
#include "agent/turn_context.h"
#include "base/text.h"
#include "tools/text_path.h"

namespace {

constexpr int kMacroStepGapMs = 40;

// The action as the history keeps it: only the fields that are set, in a fixed order.
Json HistoryMessage(const TActionFields& action) {
  Json normal = Json::MakeObject();
  normal["action"] = action.name;
  const auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) normal[key] = value;
  };
  text("target", action.target);
  if (action.x >= 0 && action.y >= 0) {
    normal["x"] = action.x;
    normal["y"] = action.y;
  }
  text("value", action.value);
  text("text", action.text);
  text("reference-image", action.referenceImage);
  text("reference-audio", action.referenceAudio);
  if (action.path.IsArray()) normal["path"] = action.path;
  text("reason", action.reason);
  Json message = Json::MakeObject();
  message["role"] = "assistant";
  message["content"] = normal.Dump();
  return message;
}

}  // namespace

TAgentThread::TFlow TAgentThread::EndWith(const std::string& result) {
  session_.task.result = result;
  return TFlow::EndTask;
}

TAgentThread::TFlow TAgentThread::RunActions(Json& actions) {
  session_.task.actingRanInReply = false;
  const auto& items = actions.GetItems();
  // A reply whose items all lack a name gave the brain nothing to learn from:
  // it is handled as an unreadable reply, not as a silent turn.
  bool named = false;
  for (const Json& item : items) {
    named = named || !ReadActionName(item).empty() || (item.IsObject() && item.Has("error"));
  }
  if (!named) return ReplyFailure(lastReply_);
  for (size_t i = 0; i < items.size(); ++i) {
    const TFlow flow = RunAction(items[i], i + 1 == items.size());
    session_.ForgetCurrentActionMessage();
    if (flow == TFlow::EndTask) return flow;
    if (flow == TFlow::DropRest) break;
  }
  return TFlow::Next;
}

TAgentThread::TFlow TAgentThread::RunAction(const Json& item, bool isLast) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  if (s.Stopped()) return EndWith("stopped");
  const TActionFields action = ReadAction(item);
  currentText_ = action.text;
  const std::string& name = action.name;
  // A text cut off mid-way would be written half.
  if (action.cut && (name == "type" || name == "write_file")) {
    RefuseCutReply(name);
    return TFlow::Next;
  }
  if (!name.empty() && name != "note" && name != "intent" && name != "talk" && ops.UsageFeature) {
    ops.UsageFeature(name);
  }
  // A server error object in place of actions.
  if (name == "error" || (name.empty() && item.IsObject() && item.Has("error"))) {
    s.Report("error", ServerErrorText(item, s.brain.model));
    return EndWith("error");
  }
  TMacroSteps steps;
  if (name == "mouse_path") {
    steps = BuildMacroSteps(action, s.brain.vision, ops.CaptionBand ? ops.CaptionBand() : 0);
    // Points that all miss the picture's content are not drawn (the closing release has none).
    bool onContent = false;
    for (size_t i = 0; i + 1 < steps.size() && !onContent; ++i) {
      onContent = ops.HitsContent ? ops.HitsContent(s.brain.vision, steps[i].x, steps[i].y)
                                  : HitsContent(s.brain.vision, steps[i].x, steps[i].y);
    }
    if (steps.size() > 1 && !onContent) return TFlow::Next;
  }
  if (name.empty()) return TFlow::Next;
  s.AppendActionMessage(HistoryMessage(action));
  s.SaveHistory();
  if (ops.guards.AfterAppend) ops.guards.AfterAppend(s, action);
  return Dispatch(action, steps, isLast);
}

TAgentThread::TFlow TAgentThread::Dispatch(const TActionFields& action, const TMacroSteps& steps, bool isLast) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  const std::string& name = action.name;
  const TActionKind kind = ActionKindOf(name);
  task.lastText = action.text;
  const auto acted = [&] {
    if (HasTrait(kind, kPassiveAction)) return;
    task.actingRanInReply = true;
    task.verifiedSinceAct = false;
    CountActingAction(s);
  };

  switch (kind) {
    case TActionKind::kTalk:
      if (Trim(action.text).empty()) break;
      [[fallthrough]];
    case TActionKind::kNote:
    case TActionKind::kChat:
    case TActionKind::kWait:
    case TActionKind::kRemember:
      task.turnFacts.dispatched.push_back(name);
      acted();
      if (kind == TActionKind::kNote) {
        if (HandleNote(action) == TFlow::DropRest) return TFlow::DropRest;
      } else if (kind == TActionKind::kChat) {
        if (const TFlow flow = HandleChat(action, isLast); flow != TFlow::Next) return flow;
      } else if (kind == TActionKind::kTalk) {
        HandleTalk(action);
      } else if (kind == TActionKind::kWait) {
        HandleWait(action);
      } else {
        s.ShowAction(name, action.reason, action.target, action.text, action.value);
      }
      return AfterHandler(kind);
    default:
      break;
  }

  const TGuardVerdict verdict = ops.guards.BeforeAction ? ops.guards.BeforeAction(s, action, steps)
                                                        : DefaultBeforeAction(s, action, steps);
  if (verdict == TGuardVerdict::Skip) return TFlow::Next;
  if (verdict == TGuardVerdict::SkipRest) return TFlow::DropRest;
  task.turnFacts.dispatched.push_back(name);
  task.log.push_back(TaskLogLine(action));
  if (kind == TActionKind::kSkill) task.skillAsked = true;
  if (kind == TActionKind::kLoad) task.readOutsideText = true;
  s.ShowAction(name, action.reason, action.target, action.text, action.value);
  if (HasTrait(kind, kScreenAction)) s.Report("phase", "executing");
  acted();
  if (kind == TActionKind::kMousePath) {
    RunMacroSteps(steps);
  } else if (HasTrait(kind, kInformationAction)) {
    RunInformationAction(action);
  } else {
    RunScreenAction(action);
  }
  return AfterHandler(kind);
}

TAgentThread::TFlow TAgentThread::AfterHandler(TActionKind kind) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  if (HasTrait(kind, kInputAction)) {
    s.screen.inputHappened = true;
    if (kind != TActionKind::kWindow) s.screen.lastForeground = 0;
  }
  const auto settle = [&](int maxMs, int extraMs, int quietMs) {
    if (ops.WaitScreenSettle) ops.WaitScreenSettle(maxMs, extraMs, quietMs);
  };
  if (HasTrait(kind, kResultFirst)) {
    if (kind == TActionKind::kRun) settle(3000, 350, 120);
    return TFlow::DropRest;
  }
  switch (kind) {
    case TActionKind::kKey:
    case TActionKind::kKeyDown:
      settle(1600, 350, 120);
      break;
    case TActionKind::kClick:
    case TActionKind::kDoubleClick:
    case TActionKind::kRightClick:
      settle(2000, 150, 120);
      break;
    case TActionKind::kMousePath:
      s.SleepInterruptible(10);
      break;
    default:
      s.SleepInterruptible(100);
      break;
  }
  return TFlow::Next;
}

void TAgentThread::RunScreenAction(const TActionFields& action) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  if (!ops.ExecuteScreenAction) {
    s.SetPendingNote(NotAvailableNote("ExecuteScreenAction") + " (\"" + action.name + "\" was not done)");
    return;
  }
  const std::string note =
      ops.ExecuteScreenAction(s, action.name, action.target, action.text, action.value, action.x, action.y);
  if (!note.empty()) s.SetPendingNote(note);
}

void TAgentThread::RunInformationAction(const TActionFields& action) {
  TBrainSession& s = session_;
  const auto handler = s.Ops().handlers.find(action.name);
  if (handler == s.Ops().handlers.end() || !handler->second) {
    s.SetPendingNote(NotAvailableNote(action.name));
    return;
  }
  handler->second(s, action);
}

void TAgentThread::RunMacroSteps(const TMacroSteps& steps) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  if (!ops.ExecuteScreenAction) {
    s.SetPendingNote(NotAvailableNote("ExecuteScreenAction") + " (\"mouse_path\" was not drawn)");
    return;
  }
  bool pressed = false;
  std::string button;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (s.Stopped()) break;
    if (i > 0) s.SleepInterruptible(kMacroStepGapMs);
    if (s.Stopped()) break;
    const TMacroStep& step = steps[i];
    const std::string note = ops.ExecuteScreenAction(s, step.kind, step.target, step.text, step.value, step.x, step.y);
    if (!note.empty()) {
      s.SetPendingNote(note);
      break;
    }
    if (step.kind == "mouse_down") {
      pressed = true;
      button = step.value;
    } else if (step.kind == "mouse_up") {
      pressed = false;
    }
  }
  // A path cut short must not leave the button held down.
  if (pressed) ops.ExecuteScreenAction(s, "mouse_up", "", "", button, -1, -1);
}

void TAgentThread::RefuseCutReply(const std::string& name) {
  TBrainSession& s = session_;
  s.Report("task", "Reply was CUT OFF mid-text — \"" + HtmlEscape(name) + "\" refused (it would write half a file). " +
                       UsageSummary());
  std::string note = s.Prompts().GetText("Brain", "Cut Reply");
  if (note.empty()) note = "Your last reply was cut off, so the unfinished \"" + name + "\" did NOT run.";
  s.SetPendingNote(note);
  s.correctiveFlag = true;
}
