#include "agent/loop_guards.h"

#include "agent/action_names.h"
#include "agent/brain_session.h"
#include "agent/history_view.h"
#include "base/text.h"

namespace {

constexpr int kIdenticalToNote = 3;
constexpr size_t kSameInReplyScan = 8;
constexpr size_t kLoopMinEntries = 9;
constexpr int kTalkTurnsToNote = 3;

constexpr const char* kStuckText = "I'm stuck and can't complete this on my own. Could you help or give me more detail?";
constexpr const char* kTalkStopText =
    "I keep describing what I would do without managing to do it. Could you tell me how to take the next step?";
constexpr const char* kWaitStopText =
    "I have been waiting a long time and I cannot tell whether it is still working. Could you take a look?";
constexpr const char* kLoopNote =
    "You are stuck REPEATING the same loop and getting nowhere. STOP this path entirely — look at what is ACTUALLY "
    "on screen and take a DIFFERENT approach, or \"chat\" to ask the user how to proceed.";

bool IsKeyAction(const std::string& name) { return name == "key" || name == "key_down" || name == "key_up"; }

bool IsLoopOwned(const std::string& name) {
  return name == "note" || name == "chat" || name == "talk" || name == "wait" || name == "remember";
}

std::string JoinKey(std::initializer_list<std::string> parts, bool lower) {
  std::string key;
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) key += '|';
    first = false;
    key += lower ? AsciiLower(Trim(part)) : Trim(part);
  }
  return key;
}

std::string BackToBackNote(const std::string& name) {
  if (name == "chat" || name == "talk") {
    return "That repeats your last line and changed nothing — do the ACTUAL next action now, not another line of "
           "talk.";
  }
  if (name == "remember") return "You ALREADY recorded exactly that — it is in your history. Take the NEXT step now.";
  if (name == "key") {
    return "You already sent that exact key and it took effect — a save, a copy, a toggle leaves the screen looking "
           "the same, which is NOT a sign it failed. Sending it again changes nothing. Move on to the next step. (To "
           "press a key several times on purpose, put them in ONE \"key\" separated by commas.)";
  }
  if (name == "run") {
    return "You just ran that EXACT command again and nothing changed in between, so it returned exactly what is "
           "already in DATA above. Read that output and act on what it says — fix what it reported, or move on.";
  }
  if (name == "generate") {
    return "You already made that EXACT picture or video and its path is in DATA above — making it again costs "
           "minutes and produces another copy of the same thing. Use the file you have, or change the description.";
  }
  if (name == "write_file") {
    return "You just wrote that EXACT content again — the file already holds it. Writing it once more cannot change "
           "the result you got. Change the CONTENT, or take the next step.";
  }
  return "You just ran the same \"" + name + "\" back-to-back — its result is already here. Do something DIFFERENT, "
         "or continue.";
}

std::string IdenticalNote(int times, const std::string& targetProgram) {
  std::string note = "You have now done the IDENTICAL action " + std::to_string(times) +
                     " times and the screen says it changed nothing. It will not work the next time either. Stop "
                     "repeating it: look again at what is REALLY on the screen — the thing you are aiming at may not "
                     "be there at all — and either take a different route or \"chat\" to ask the user.\r\n"
                     "If you are sure of the SPOT and it is the aiming that keeps going wrong, send the click with "
                     "\"x\" and \"y\" and NO \"target\": a click with no target is used exactly where you put it, "
                     "with nothing second-guessing it.";
  if (!targetProgram.empty()) {
    std::string window = targetProgram;
    if (const size_t slash = window.find_last_of("\\/"); slash != std::string::npos) window = window.substr(slash + 1);
    note += "\r\nYou are seeing ONE window of \"" + window +
            "\". If what you are looking for belongs to that app but is not in this picture, it is in another of its "
            "windows: use \"window\" with " +
            window + " to see them all at once.";
  }
  return note;
}

std::string WaitingNote(int64_t waitedMs) {
  return "You have been waiting " + std::to_string(waitedMs / 60000) +
         " minutes without once checking. Waiting does not tell you anything — in THIS reply CHECK: \"run\" a command "
         "that reports whether it is still working, or look at the window with \"window\". Keep waiting afterwards "
         "if it really is still going.";
}

std::string TalkingNote(int turns) {
  return "You have now spent " + std::to_string(turns) +
         " turns TALKING and nothing has happened on the PC. Saying what you are about to do is not doing it. In "
         "THIS reply put a real action — the click, the key, the \"run\", the \"write_file\" — or if you cannot see "
         "how, ask the \"skill\" action, or ask the user with \"chat\".";
}

TGuardEnd Stuck(TBrainSession& session, const char* text) {
  session.Report("error", text, true);
  return TGuardEnd{true, "stuck"};
}

}  // namespace

std::string ActionKey(const TActionFields& action) {
  return AsciiLower(JoinKey({action.name, action.target, action.text, action.value}, false));
}

namespace {

// Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "|" + std::to_string(...).
void AppendPoint(std::string& key, int x, int y) {
  key += '|';
  key += std::to_string(x);
  key += ',';
  key += std::to_string(y);
}

}  // namespace

std::string ScreenKey(const TActionFields& action, const TMacroSteps& steps) {
  std::string key = action.name;
  key += '|';
  key += JoinKey({action.target, action.text, action.value}, true);
  if (action.x >= 0) AppendPoint(key, action.x, action.y);
  for (const TMacroStep& step : steps) {
    if (step.kind != "mouse_up") AppendPoint(key, step.x, step.y);
  }
  return key;
}

int LoopPeriod(const std::vector<std::string>& history) {
  if (history.size() < kLoopMinEntries) return 0;
  for (size_t period = 2; period <= 5; ++period) {
    size_t repeats = 0;
    for (size_t i = history.size() - 1; i >= period && history[i] == history[i - period]; --i) ++repeats;
    if (repeats >= 3 * period) return static_cast<int>(period);
  }
  return 0;
}

void GuardTaskStart(TBrainSession& session) { session.task.guards = TGuardState(); }

TGuardEnd GuardPicture(TBrainSession& session, bool same) {
  TTaskState& task = session.task;
  TGuardState& g = task.guards;
  g.prevTabled = g.lastTabled;
  g.lastTabled.clear();
  // Only an action whose effect should show tells whether the screen is stuck.
  if (!g.prevTabled.empty() && NameHasTrait(g.prevTabled, kVisibleAction)) {
    g.unchanged = same ? g.unchanged + 1 : 0;
  }
  if (g.unchanged < kUnchangedToStop) return {};
  if (!task.allowanceUsed) {
    task.allowanceUsed = true;
    g.noProgressNote = true;
    return {};
  }
  return Stuck(session, kStuckText);
}

void GuardReply(TBrainSession& session, const Json& /*actions*/) {
  TTaskState& task = session.task;
  TGuardState& g = task.guards;
  // The flag still tells about the previous reply here.
  if (g.hadReply) g.noAction = task.actingRanInReply ? 0 : g.noAction + 1;
  g.hadReply = true;
  g.replyKeys.clear();
}

void GuardAfterAppend(TBrainSession& session, const TActionFields& action) {
  const std::string& name = action.name;
  // "talk" is not of the repeat group, but a talk repeated word for word gets its note too.
  if (!NameHasTrait(name, kRepeatChecked) && name != "talk") {
    session.correctiveFlag = false;
    return;
  }
  const std::string key = ActionKey(action);
  const auto& items = session.History().GetItems();
  for (size_t i = items.size() - 1; i-- > 0;) {
    const Json& message = items[i];
    if (IsUserTypedMessage(message)) return;
    if (message["role"].AsString() != "assistant") continue;
    const THistoryAction earlier = ReadHistoryAction(message);
    TActionFields fields;
    fields.name = earlier.name;
    fields.target = earlier.target;
    fields.text = earlier.text;
    fields.value = earlier.value;
    const std::string earlierKey = ActionKey(fields);
    if (earlierKey.rfind("note|", 0) == 0 || earlierKey.rfind("intent|", 0) == 0) continue;
    if (earlierKey.rfind("chat|", 0) == 0 && name != "chat") continue;
    if (earlierKey.rfind("talk|", 0) == 0 && name != "talk") continue;
    if (earlierKey == key) {
      session.correctiveFlag = true;
      session.SetPendingNote(BackToBackNote(name));
    }
    return;
  }
}

TGuardVerdict GuardBeforeAction(TBrainSession& session, const TActionFields& action, const TMacroSteps& steps) {
  TGuardState& g = session.task.guards;
  const std::string& name = action.name;
  const std::string key = ScreenKey(action, steps);
  // The same action twice in one reply: the model is repeating itself, not acting.
  if (!IsKeyAction(name)) {
    size_t same = 0;
    for (size_t i = 0; i < g.replyKeys.size() && i < kSameInReplyScan && g.replyKeys[i] == key; ++i) ++same;
    if (same > 0) return TGuardVerdict::SkipRest;
    g.replyKeys.push_back(key);
  }
  if (name != "chat" && name != "talk" && name != "note" && name != "remember") {
    g.actionHistory.push_back(key);
    int identical = 0;
    for (size_t i = g.actionHistory.size(); i-- > 0 && g.actionHistory[i] == key;) ++identical;
    if (identical >= kIdenticalToNote && !IsKeyAction(name)) {
      session.SetPendingNote(IdenticalNote(identical, session.screen.targetProgram));
      session.correctiveFlag = true;
      g.actionHistory.clear();
    } else if (LoopPeriod(g.actionHistory) > 0) {
      session.SetPendingNote(kLoopNote);
      session.correctiveFlag = true;
      g.actionHistory.clear();
    }
  }
  return DefaultBeforeAction(session, action, steps);
}

TGuardEnd GuardTurnEnd(TBrainSession& session, const TTurnFacts& facts) {
  TGuardState& g = session.task.guards;
  std::string tabled;  // the last action of the turn that went through the dispatch table
  bool waited = false;
  for (const std::string& name : facts.dispatched) {
    if (!IsLoopOwned(name)) tabled = name;
    waited = waited || name == "wait";
  }
  g.lastTabled = tabled;
  if (!tabled.empty()) {
    // A real action: everything starts again.
    g.talkStreak = 0;
    g.waitedMs = 0;
    g.waitThresholdMs = TGuardState::kWaitStepMs;
    return {};
  }
  if (waited) {
    g.talkStreak = 0;
    g.waitedMs += facts.waitedMs;
    if (g.waitedMs >= kWaitToStopMs) return Stuck(session, kWaitStopText);
    if (g.waitedMs >= g.waitThresholdMs) {
      session.SetPendingNote(WaitingNote(g.waitedMs));
      g.waitThresholdMs += TGuardState::kWaitStepMs;
    }
    return {};
  }
  ++g.talkStreak;
  if (g.talkStreak >= kTalkTurnsToStop) return Stuck(session, kTalkStopText);
  if (g.talkStreak >= kTalkTurnsToNote) {
    session.SetPendingNote(TalkingNote(g.talkStreak));
    session.correctiveFlag = true;
  }
  return {};
}

TLoopGuards StandardLoopGuards() {
  TLoopGuards guards;
  guards.OnTaskStart = GuardTaskStart;
  guards.OnPicture = GuardPicture;
  guards.OnReply = GuardReply;
  guards.AfterAppend = GuardAfterAppend;
  guards.BeforeAction = GuardBeforeAction;
  guards.OnTurnEnd = GuardTurnEnd;
  return guards;
}
