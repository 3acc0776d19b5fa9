// Test support for whole tasks: a fake desktop wired into the operations set
// (it records what the loop asked for), a clock that never sleeps for real,
// and a session whose window hooks record every report. The test's thread is
// the main thread and pumps the hand-over while a task runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "base/files.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "model_server/test_support.h"

// Virtual time: sleeping moves the clock on at once.
class TFakeClock final : public TSessionClock {
 public:
  int64_t NowMs() override { return now_.load(); }
  void SleepMs(int ms) override {
    now_ += ms > 0 ? ms : 0;
    // Other threads get a turn now and then; every time would make hours of
    // virtual waiting (tens of thousands of steps) take real seconds.
    if (++sleeps_ % 64 == 0) std::this_thread::yield();
  }
  CivilTime LocalNow() override { return CivilTime{2024, 5, 6, 7, 8, 9}; }

 private:
  std::atomic<int64_t> now_{1'000'000};
  std::atomic<uint32_t> sleeps_{0};
};

struct TScreenCall {
  std::string name, target, text, value;
  int x = -1, y = -1;
};

// The desktop the loop sees: brain pictures follow a script ("ok", "fail",
// "empty"; "ok" once it runs out), grounder pictures always succeed.
class TFakeDesktop {
 public:
  void ScriptCaptures(std::deque<std::string> script) {
    std::lock_guard lock(mutex_);
    captures_ = std::move(script);
  }
  std::vector<TScreenCall> ScreenCalls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int BrainCaptures() {
    std::lock_guard lock(mutex_);
    return brainCaptures_;
  }
  // Runs on the task thread when a screen action arrives.
  std::function<void(const TScreenCall&)> onScreenAction;

  void Wire(TAgentOps& ops) {
    ops.RunCaptureJob = [this](TCaptureJob& job) { return Capture(job); };
    ops.LastCaptureError = [] { return std::string("frame was BLACK (mean 0, lit 0 of 1000)"); };
    ops.HitsContent = [](const TLLMVision&, int x, int y) { return x >= 0 && y >= 0 && x <= 1000 && y <= 1000; };
    ops.ExecuteScreenAction = [this](TBrainSession&, const std::string& name, const std::string& target,
                                     const std::string& text, const std::string& value, int x, int y) {
      TScreenCall call{name, target, text, value, x, y};
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
      }
      if (onScreenAction) onScreenAction(call);
      return std::string();
    };
  }

 private:
  bool Capture(TCaptureJob& job) {
    std::lock_guard lock(mutex_);
    if (job.config.model == "grounder") {
      job.jpeg = "grounder picture";
      return true;
    }
    ++brainCaptures_;
    std::string next = "ok";
    if (!captures_.empty()) {
      next = captures_.front();
      captures_.pop_front();
    }
    if (next == "fail") return false;
    if (next == "empty") return true;
    job.jpeg = "brain picture " + std::to_string(brainCaptures_);
    job.config.vision.canvasW = job.config.vision.canvasH = 1000;
    return true;
  }

  std::mutex mutex_;
  std::deque<std::string> captures_;
  int brainCaptures_ = 0;
  std::vector<TScreenCall> calls_;
};

struct TReportLine {
  std::string kind, shown, untranslated;
};

// A session over the fake desktop, its brain at `brainUrl`.
class TLoopHarness {
 public:
  TLoopHarness() { EXPECT_TRUE(InitMainThread().ok()); }
  ~TLoopHarness() {
    session.reset();
    ShutdownMainThread();
  }

  // Builds the session; `adjust` may change the operations first.
  void Open(const std::string& brainUrl, const std::function<void(TAgentOps&)>& adjust = {},
            TProviderKind provider = TProviderKind::Other) {
    TAgentOps ops;
    desktop.Wire(ops);
    ops.UsageFeature = [this](const std::string& name) { features.push_back(name); };
    if (adjust) adjust(ops);
    TSessionHooks hooks;
    hooks.OnReport = [this](const std::string& kind, const std::string& shown, const std::string& untranslated) {
      reports.push_back({kind, shown, untranslated});
    };
    hooks.OnTaskFinished = [this](const std::string& result) {
      finishedWith = result;
      finished = true;
    };
    hooks.OnUserLanguage = [this](const std::string& language) { userLanguages.push_back(language); };
    session = std::make_unique<TBrainSession>(AGENT_DATA_DIR, std::move(ops), std::move(hooks), clock);
    TLLMConfig brain;
    brain.provider = provider;
    brain.baseURL = brainUrl;
    brain.model = "brain";
    brain.maxTokens = 512;
    TLLMConfig grounder;
    grounder.model = "grounder";
    session->ApplySettings(brain, grounder);
  }

  // Starts a task and pumps the hand-over until it ends -> its result.
  std::string Run(const std::string& text) {
    Begin(text);
    return WaitForEnd();
  }
  void Begin(const std::string& text) {
    finished = false;
    finishedWith.clear();
    session->Start(text);
  }
  std::string WaitForEnd() {
    EXPECT_TRUE(PumpUntil([&] { return finished; })) << "the task did not end";
    return finishedWith;
  }
  // The bound only catches a hang.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      PumpMainThread(5);
    }
    return true;
  }

  std::vector<std::string> Shown(const std::string& kind) const {
    std::vector<std::string> lines;
    for (const TReportLine& line : reports) {
      if (line.kind == kind) lines.push_back(line.shown);
    }
    return lines;
  }
  bool Reported(const std::string& kind, const std::string& part) const {
    for (const TReportLine& line : reports) {
      if (line.kind == kind && line.shown.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<TFakeClock> clock = std::make_shared<TFakeClock>();
  TFakeDesktop desktop;
  std::vector<std::string> features;  // task thread writes, read after the task
  std::vector<TReportLine> reports;   // main thread
  std::vector<std::string> userLanguages;  // OnUserLanguage calls, main thread
  bool finished = false;
  std::string finishedWith;
  std::unique_ptr<TBrainSession> session;
};

// A stand-in rule: requests whose last message contains `part` get `content`.
inline std::string Rule(const std::string& part, const std::string& content) {
  Json rule = Json::MakeObject();
  rule["contains"] = part;
  rule["content"] = content;
  return rule.Dump();
}

inline std::string IntentAnswer(const std::string& goal, const std::string& mode = "balanced",
                                const std::string& plan = "no") {
  return goal + "\nMODE: " + mode + "\nPLAN: " + plan + "\nTHINK: some";
}

// Answers for the side questions, so that the scripted replies are the brain
// turns': the lessons, the summary, a verification that says finished, then
// `intents` (rules for particular requests) and the intent step's `goal`.
inline std::string SideRules(const std::string& goal = "Do what the user asked.",
                             std::initializer_list<std::string> intents = {}) {
  std::string rules = "[" + Rule("APPS THIS TASK TOUCHED:", "EMPTY") + "," +
                      Rule("ACTIONS TRIED (in order):", "Tried it.") + "," +
                      Rule("WHAT THE USER ASKED FOR:", "YES") + ",";
  for (const std::string& intent : intents) rules += intent + ",";
  return rules + Rule("CHAT HISTORY: ", IntentAnswer(goal)) + "]";
}

// The chat requests in a record file of the model-server stand-in, oldest first.
inline std::vector<Json> RecordedChats(const std::string& recordPath) {
  std::vector<Json> chats;
  for (const Json& entry : RecordedRequests(recordPath)) {
    if (entry["path"].AsString() == "/v1/chat/completions") chats.push_back(entry["body"]);
  }
  return chats;
}

// The text of a request's last message (where the stand-in's rules look).
inline std::string LastMessageText(const Json& body) {
  const Json& messages = body["messages"];
  const Json& content = messages.At(messages.size() - 1)["content"];
  if (content.IsString()) return content.StringRef();
  std::string text;
  for (const Json& part : content.GetItems()) text += part["text"].AsString() + "\n";
  return text;
}

// A side question (intent, verification, summary, lessons), told by the
// markers of its question; every other chat request is a brain turn.
inline bool IsSideQuestion(const Json& body) {
  const std::string text = LastMessageText(body);
  for (const char* marker :
       {"CHAT HISTORY: ", "WHAT THE USER ASKED FOR:", "ACTIONS TRIED (in order):", "SKILLS:\r\n- "}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

inline std::vector<Json> BrainTurns(const std::vector<Json>& chats) {
  std::vector<Json> turns;
  for (const Json& chat : chats) {
    if (!IsSideQuestion(chat)) turns.push_back(chat);
  }
  return turns;
}

// All text of a request's messages, joined.
inline std::string RequestText(const Json& body) {
  std::string text;
  for (const Json& message : body["messages"].GetItems()) {
    const Json& content = message["content"];
    if (content.IsString()) {
      text += content.StringRef() + "\n";
    } else {
      for (const Json& part : content.GetItems()) text += part["text"].AsString() + "\n";
    }
  }
  return text;
}
