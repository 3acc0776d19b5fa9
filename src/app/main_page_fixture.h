// Test support for the page side: a page host and window services that record
// what they are asked, an agent folder and settings file in a scratch folder,
// and — for the flows that need one — a real brain session whose brain is the
// model-server stand-in on loopback. The test's thread is the main thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/brain_session.h"
#include "agent/standin_loop.h"
#include "agent/task_loop_fixture.h"
#include "app/main_page.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"

class TRecordingHost final : public TPageHost {
 public:
  void SetEvents(TPageHostEvents events) override { this->events = std::move(events); }
  Status Open() override { return {}; }
  bool RunScript(const std::string& call) override {
    if (!attached) return false;
    calls.push_back(call);
    return true;
  }
  double ZoomFactor() const override { return zoom; }
  void SetZoomFactor(double factor) override { zoom = factor; }
  void Focus() override { ++focused; }
  void SetVisible(bool on) override { visible = on; }

  // The calls made so far, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }
  bool Made(const std::string& call) const {
    for (const std::string& made : calls) {
      if (made == call) return true;
    }
    return false;
  }

  TPageHostEvents events;
  std::vector<std::string> calls;
  bool attached = true;
  double zoom = 1.0;
  int focused = 0;
  bool visible = true;
};

class TRecordingWindow final : public TMainWindowServices {
 public:
  std::string OpenFileDialog(const std::string& filter, const std::string& defaultExt) override {
    events.push_back("open dialog " + filter + " " + defaultExt);
    return openAnswer;
  }
  std::string SaveFileDialog(const std::string& fileName, const std::string& filter,
                             const std::string& defaultExt, int* filterIndex = nullptr) override {
    events.push_back("save dialog " + fileName + " " + filter + " " + defaultExt +
                     (filterIndex ? " #" + std::to_string(*filterIndex) : std::string()));
    if (filterIndex && saveFilterAnswer > 0) *filterIndex = saveFilterAnswer;
    return saveAnswer;
  }
  bool YesNoBox(const std::string& title, const std::string& text) override {
    events.push_back("box " + title + ": " + text);
    return boxAnswer;
  }
  void PumpMessages() override {
    ++pumps;
    PumpMainThread(0);
    if (onPump) onPump(pumps);
  }
  bool Terminating() override { return terminating; }
  void ShellOpen(const std::string& target) override { events.push_back("shell open " + target); }
  void ShowInExplorer(const std::string& path) override { events.push_back("explorer " + path); }
  void CloseSplash() override { events.push_back("close splash"); }
  void ShowSettings(bool nvidia) override { events.push_back(nvidia ? "settings nvidia" : "settings"); }
  void ShowSkillEditor(const std::string& heading) override { events.push_back("skill editor " + heading); }
  void HideToTray() override { events.push_back("hide to tray"); }
  void CloseForGood() override { events.push_back("close for good"); }
  void SetCaptureExcluded(bool excluded) override {
    events.push_back(excluded ? "capture excluded" : "capture included");
  }
  void BringForwardAfterTask() override { events.push_back("bring forward"); }
  void PressEmojiKeys() override { events.push_back("emoji keys"); }
  bool DownloadRunning() override { return downloadRunning; }
  bool BrainIsLocal() override { return brainLocal; }
  bool LocalBrainMissing() override { return brainMissing; }
  void UsageEvent(const std::string& text) override { usage.push_back(text); }

  std::vector<std::string> events;
  std::vector<std::string> usage;
  std::string openAnswer, saveAnswer;
  int saveFilterAnswer = 0;  // the filter the user leaves selected (0: unchanged)
  bool boxAnswer = false;
  bool terminating = false;
  bool downloadRunning = false;
  bool brainLocal = false;
  bool brainMissing = false;
  int pumps = 0;
  // Runs after each pump (with the pump's number): a page answering a question.
  std::function<void(int pump)> onPump;
};

inline std::string PageMessage(const std::string& type, const std::string& text) {
  Json message = Json::MakeObject();
  message["type"] = type;
  message["text"] = text;
  return message.Dump();
}

// The page side over a scratch agent folder ("System", "agent.htm") and its
// own settings file, with a clock that never sleeps for real.
class TPageBench {
 public:
  TPageBench() {
    EXPECT_TRUE(InitMainThread().ok());
    EXPECT_TRUE(MakeFolders(agentFolder).ok());
    Write("System", "[Brain]\nYou operate the computer.\n");
    Write("agent.htm", "<!doctype html><title>chat</title>\n");
    page.SetClock(clock);
    host.SetEvents(page.HostEvents());
  }
  ~TPageBench() {
    session.reset();
    ShutdownMainThread();
  }

  void Write(const std::string& name, const std::string& text) {
    EXPECT_TRUE(WriteFileAtomic(JoinPath(agentFolder, name), text).ok());
  }
  void Post(const std::string& type, const std::string& text = {}) { page.OnWebMessage(PageMessage(type, text)); }
  // The settings file's keys as a later run would read them.
  Json SavedSettings() const {
    TSettingsStore reread(store.path());
    reread.Load();
    return reread.Document();
  }
  // Accepts the agreement the way the page does, and loads the page.
  void AgreeAndLoad() {
    page.OnPageLoaded();
    Post("agree");
    host.Take();
    window.events.clear();
    window.usage.clear();
  }

  // A session the page side drives; its brain is the stand-in playing
  // `scenario` (see standin_loop.h), or nothing when `scenario` is empty.
  void OpenSession(const std::string& scenario = {}) {
    std::string brainUrl = "http://127.0.0.1:9/unused";
    if (!scenario.empty()) {
      auto parsed = ParseScenario(scenario);
      EXPECT_TRUE(parsed.ok()) << parsed.error();
      StandinOptions options;
      options.port = 0;
      options.model = "brain.gguf";
      server_ = std::make_unique<ModelServerStandin>(options, parsed.ok() ? *parsed : DefaultScenario(),
                                                     StandinHooks{});
      auto port = server_->Start();
      EXPECT_TRUE(port.ok()) << port.error();
      EXPECT_TRUE(TLoopHarness::PumpUntil([&] { return server_->Loaded(); }));
      brainUrl = "http://127.0.0.1:" + std::to_string(port.value_or(0)) + "/v1/chat/completions";
    }
    TAgentOps ops;
    desktop.Wire(ops);
    session = std::make_unique<TBrainSession>(AGENT_DATA_DIR, std::move(ops), page.SessionHooks(), clock);
    TLLMConfig brain;
    brain.baseURL = brainUrl;
    brain.model = "brain";
    brain.maxTokens = 512;
    TLLMConfig grounder;
    grounder.model = "grounder";
    session->ApplySettings(brain, grounder);
    page.SetSession(session.get());
  }
  // Pumps the hand-over until the session is idle (the bound only catches a hang).
  bool WaitForIdle() {
    return TLoopHarness::PumpUntil([&] { return !session->Busy(); });
  }

 private:
  ScratchFolder folder_;
  std::unique_ptr<ModelServerStandin> server_;

 public:
  std::string agentFolder = JoinPath(folder_.path(), "agent");
  std::shared_ptr<TFakeClock> clock = std::make_shared<TFakeClock>();
  TRecordingHost host;
  TRecordingWindow window;
  TSettingsStore store{JoinPath(agentFolder, "config.json")};
  TMainPage page{host, store, window, agentFolder};
  TFakeDesktop desktop;
  std::unique_ptr<TBrainSession> session;  // after the page: goes first
  const std::string& scratch() const { return folder_.path(); }
};
