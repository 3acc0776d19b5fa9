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

// Names after which the next picture should follow the foreground window.
constexpr std::string_view kInputActions =
    "|click|double_click|right_click|type|key|key_down|key_up|scroll|hold|keydown|keyup|mousedown|mouseup|"
    "mouse_path|drag|run|window|open_url|";
// Names whose result the brain must see before anything else runs.
constexpr std::string_view kResultFirstActions =
    "|read_clipboard|load|listen|calculate|generate|memory|skill|run|window|zoom|";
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
  task.lastText = action.text;
  const auto acted = [&] {
    if (InActionGroup(kPassiveActions, name)) return;
    task.actingRanInReply = true;
    task.verifiedSinceAct = false;
    CountActingAction(s);
  };

  if (name == "note" || name == "chat" || (name == "talk" && !Trim(action.text).empty()) || name == "wait" ||
      name == "remember") {
    task.turnFacts.dispatched.push_back(name);
    acted();
    if (name == "note") {
      if (HandleNote(action) == TFlow::DropRest) return TFlow::DropRest;
    } else if (name == "chat") {
      if (const TFlow flow = HandleChat(action, isLast); flow != TFlow::Next) return flow;
    } else if (name == "talk") {
      HandleTalk(action);
    } else if (name == "wait") {
      HandleWait(action);
    } else {
      s.ShowAction(name, action.reason, action.target, action.text, action.value);
    }
    return AfterHandler(name);
  }

  const TGuardVerdict verdict = ops.guards.BeforeAction ? ops.guards.BeforeAction(s, action, steps)
                                                        : DefaultBeforeAction(s, action, steps);
  if (verdict == TGuardVerdict::Skip) return TFlow::Next;
  if (verdict == TGuardVerdict::SkipRest) return TFlow::DropRest;
  task.turnFacts.dispatched.push_back(name);
  task.log.push_back(TaskLogLine(action));
  if (name == "skill") task.skillAsked = true;
  if (name == "load") task.readOutsideText = true;
  s.ShowAction(name, action.reason, action.target, action.text, action.value);
  if (InActionGroup(kScreenActions, name)) s.Report("phase", "executing");
  acted();
  if (name == "mouse_path") {
    RunMacroSteps(steps);
  } else if (InActionGroup(kInformationActions, name)) {
    RunInformationAction(action);
  } else {
    RunScreenAction(action);
  }
  return AfterHandler(name);
}

TAgentThread::TFlow TAgentThread::AfterHandler(const std::string& name) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  if (InActionGroup(kInputActions, name)) {
    s.screen.inputHappened = true;
    if (name != "window") s.screen.lastForeground = 0;
  }
  const auto settle = [&](int maxMs, int extraMs, int quietMs) {
    if (ops.WaitScreenSettle) ops.WaitScreenSettle(maxMs, extraMs, quietMs);
  };
  if (InActionGroup(kResultFirstActions, name)) {
    if (name == "run") settle(3000, 350, 120);
    return TFlow::DropRest;
  }
  if (name == "key" || name == "key_down") {
    settle(1600, 350, 120);
  } else if (name == "click" || name == "double_click" || name == "right_click") {
    settle(2000, 150, 120);
  } else if (name == "mouse_path") {
    s.SleepInterruptible(10);
  } else {
    s.SleepInterruptible(100);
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
