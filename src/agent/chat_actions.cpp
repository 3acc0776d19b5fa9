// The handlers the loop keeps for itself: "note", "chat", "talk" and "wait".
#include <algorithm>
#include <charconv>

#include "agent/agent_thread.h"
#include "agent/brain_session.h"
#include "agent/loop_texts.h"
#include "base/text.h"

namespace {

constexpr int kDefaultWaitMs = 1000;
constexpr int kAfterWaitMs = 100;
constexpr int kMaxVerifications = 3;
constexpr double kRefreshScore = 0.35;
constexpr double kRefreshGain = 0.15;
constexpr double kScoreSlack = 1e-9;  // scores are sums of floats

// The line of `text` holding "EXPECT:" (any case), trimmed; empty when none.
std::string ExpectLine(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (AsciiLower(line).find("expect:") != std::string::npos) return Trim(line);
    start = end + 1;
  }
  return {};
}

// True when "EXPECT:" followed (after spaces) by `word` occurs anywhere (any case).
bool Expects(const std::string& lowerText, std::string_view word) {
  for (size_t at = lowerText.find("expect:"); at != std::string::npos; at = lowerText.find("expect:", at + 1)) {
    size_t next = at + 7;
    while (next < lowerText.size() && (lowerText[next] == ' ' || lowerText[next] == '\t')) ++next;
    if (lowerText.compare(next, word.size(), word) == 0) return true;
  }
  return false;
}

// A whole number of milliseconds of 0 or more, else the default.
int WaitMs(const std::string& value) {
  const std::string number = Trim(value);
  int ms = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || ms < 0) {
    return kDefaultWaitMs;
  }
  return ms;
}

}  // namespace

TAgentThread::TFlow TAgentThread::HandleNote(const TActionFields& action) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  const std::string& text = action.text;
  if (const std::string line = ExpectLine(text); !line.empty()) s.ShowAction("note", "", "", line, "");
  task.knowledgeQuery = text;
  const std::string lower = AsciiLower(text);
  if (Expects(lower, "none")) {
    task.settleMaxMs = 500;
    task.settleQuietMs = 120;
  } else if (Expects(lower, "change")) {
    task.settleMaxMs = 20000;
    task.settleQuietMs = 2000;
  } else {
    task.settleMaxMs = task.settleQuietMs = 0;
  }
  // Knowledge refresh: a note that moves far from the knowledge given asks
  // for better knowledge before anything else runs.
  if (task.refreshMark) {
    task.refreshMark = false;
    return TFlow::Next;
  }
  if (!ops.RetrievalPresent || !ops.Search || !ops.RetrievalPresent() || task.knowledgeBestScore <= 0 ||
      text == task.lastKnowledgeQuery) {
    return TFlow::Next;
  }
  double best = 0;
  for (const TKnowledgeHit& hit : ops.Search("System", text, 5)) best = std::max(best, hit.score);
  if (best + kScoreSlack >= kRefreshScore && best - task.knowledgeBestScore + kScoreSlack >= kRefreshGain) {
    task.refreshMark = true;
    return TFlow::DropRest;
  }
  return TFlow::Next;
}

TAgentThread::TFlow TAgentThread::HandleChat(const TActionFields& action, bool isLast) {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  const std::string value = Trim(action.value);
  // "done" said together with the actions meant to finish the task: they have
  // not been seen yet, so the task is not done.
  if (EqualsIgnoreCase(value, "done") && task.actingRanInReply) {
    s.AppendPendingNote(kSameBreathNote);
    return TFlow::Next;
  }
  if (!Trim(action.text).empty()) {
    const std::string shown = s.TranslateForUser(action.text);
    s.Report("assistant", shown, false, action.text);
    if (shown != action.text) {
      if (Json* message = s.CurrentActionMessage()) (*message)["display"] = shown;
    }
  }
  // Models write "Done" as often as "done"; a case-sensitive test would let
  // the task run on until a guard calls it stuck.
  if (EqualsIgnoreCase(value, "done")) {
    if (s.multiStep && !task.verifiedSinceAct && task.verifications < kMaxVerifications) {
      ++task.verifications;
      task.verifiedSinceAct = true;
      const std::string missing = Trim(ops.Verify(s, s.screen.brainPicture, task.goal));
      if (s.Stopped()) return EndWith("stopped");
      if (!missing.empty()) {
        s.SetPendingNote("NOT done yet: " + missing + " Finish that, then say done.");
        return TFlow::Next;
      }
    }
    task.endedByDone = true;
    return EndWith("done");
  }
  if ((value.empty() || value == "ask" || value == "stop" || value == "pause") && isLast) {
    // The user's next message continues this conversation.
    s.SetContinueFlag(true);
    return EndWith("done");
  }
  return TFlow::Next;
}

void TAgentThread::HandleTalk(const TActionFields& action) {
  TBrainSession& s = session_;
  const std::string shown = s.TranslateForUser(action.text);
  s.Report("talk", shown, false, action.text);
  if (shown == action.text) return;
  if (Json* message = s.CurrentActionMessage()) {
    (*message)["display"] = shown;
    (*message)["displayRole"] = "talk";
  }
}

void TAgentThread::HandleWait(const TActionFields& action) {
  TBrainSession& s = session_;
  s.ShowAction("wait", action.reason, action.target, action.text, action.value);
  const int ms = WaitMs(action.value);
  s.SleepInterruptible(ms);
  s.SleepInterruptible(kAfterWaitMs);
  s.task.turnFacts.waitedMs += ms;
}
