// Screen actions over a made-up desktop: what input each action makes, and the
// notes the brain gets when the input could not go where it meant.
#include "agent/screen_action.h"

#include <gtest/gtest.h>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/command_file_actions.h"
#include "agent/scripted_model_server.h"
#include "agent/stop_waiting.h"
#include "agent/task_loop_fixture.h"
#include "base/main_thread.h"
#include "base/text.h"
#include "screen/fake_acting_desk.h"

namespace {

using Events = std::vector<std::string>;

class ScreenActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    TSessionHooks hooks;
    hooks.OnReport = [this](const std::string& kind, const std::string& shown, const std::string&) {
      reports_.push_back(kind + ": " + shown);
    };
    hooks.OnConfirm = [this](const std::string& title, const std::string&, const std::string& yes,
                             const std::string& no, const std::string&) {
      reports_.push_back("confirm: " + title + " [" + yes + "/" + no + "]");
      return TConfirmAnswer{acceptRestart_, false};
    };
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), hooks, std::make_shared<TFakeClock>());
    // The brain's picture is the screen itself: its points are screen pixels.
    TLLMVision& v = session_->brain.vision;
    SetDefaultVisionLimits(v);
    v.norm = 0;
    v.scaleX = v.scaleY = 1;
    v.contentW = v.canvasW = 1920;
    v.contentH = v.canvasH = 1080;
    session_->screen.brainZoom = false;
    SetUpDesk();
  }
  // Our program (process 1); an editor (2) in front; a browser (3).
  void SetUpDesk() {
    desk_.windows[10] = {"Our chat", "QuavelMain", "agent.exe", 1};
    desk_.windows[20] = {"notes.txt - Editor", "Editor", "editor.exe", 2};
    desk_.windows[30] = {"Start page", "Browser", "browser.exe", 3};
    desk_.foreground = 20;
    desk_.ownMainWindow = 10;
  }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }

  std::string Run(const std::string& name, const std::string& target, const std::string& text, const std::string& value,
                  int x, int y) {
    return ExecuteScreenAction(*session_, desk_, name, target, text, value, x, y);
  }
  std::string Template(const std::string& subject, const std::string& name = {}, const std::string& value = {}) {
    return name.empty() ? session_->Prompts().GetText("Brain", subject)
                        : session_->Prompts().GetText("Brain", subject, {name}, {value});
  }

  std::unique_ptr<TBrainSession> session_;
  TFakeActingDesk desk_;
  std::vector<std::string> reports_;
  bool acceptRestart_ = false;
};

TEST_F(ScreenActions, EachActionMakesItsInput) {
  const struct {
    std::string what, name, target, text, value;
    int x, y;
    Events events;  // without pointer moves
  } cases[] = {
      {"click at a point", "click", "", "", "", 300, 200, {"sleep 80", "down left", "sleep 35", "up left"}},
      {"double click",
       "double_click",
       "",
       "",
       "",
       300,
       200,
       {"sleep 80", "down left", "sleep 35", "up left", "sleep 90", "down left", "sleep 35", "up left"}},
      {"right click", "RIGHT_CLICK ", "", "", "", 300, 200, {"sleep 80", "down right", "sleep 35", "up right"}},
      {"long click holds the value's time",
       "long_click",
       "",
       "",
       "1200",
       300,
       200,
       {"sleep 60", "down left", "sleep 30"}},  // then slices up to 1200 ms: checked below
      {"type pastes",
       "type",
       "",
       "Grüße",
       "",
       -1,
       -1,
       {"clipboard Grüße", "sleep 70", "key 17 down", "key 86 down", "sleep 30", "key 86 up", "key 17 up",
        "sleep 150"}},
      {"keys in sequence",
       "key",
       "",
       " Ctrl+C, ctrl+V ",
       "",
       -1,
       -1,
       {"key 17 down", "key 67 down", "sleep 100", "key 67 up", "key 17 up", "sleep 500", "key 17 down", "key 86 down",
        "sleep 100", "key 86 up", "key 17 up"}},
      {"key down and nothing else", "key_down", "", "shift", "", -1, -1, {"key 16 down"}},
      {"key up", "key_up", "", "ctrl+shift", "", -1, -1, {"key 16 up", "key 17 up"}},
      {"scroll up 3", "mouse_scroll", "", "3", "up", 500, 500, {"wheel 360"}},
      {"scroll without a direction goes down", "mouse_scroll", "", "3", "", 500, 500, {"wheel -360"}},
      {"scroll left", "mouse_scroll", "", "3", "Left", 500, 500, {"hwheel -360"}},
      {"scroll right, one notch by default", "mouse_scroll", "", "many", "right", 500, 500, {"hwheel 120"}},
      {"mouse down with the value's button", "mouse_down", "", "", "right button", 40, 40, {"down right"}},
      {"mouse move", "mouse_move", "", "", "", 40, 40, {}},
      {"mouse up", "mouse_up", "", "", "middle", -1, -1, {"up middle"}},
      {"write the clipboard", "write_clipboard", "", "copied text", "", -1, -1, {"clipboard copied text"}},
      {"open the text",
       "open_url",
       "https:\\\\example",
       " C:\\docs\\a.pdf ",
       "",
       -1,
       -1,
       {"shell open C:\\docs\\a.pdf"}},
      {"open the target (a folder) when there is no text",
       "open",
       " " AGENT_DATA_DIR " ",
       "",
       "",
       -1,
       -1,
       {"shell open " AGENT_DATA_DIR}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk_.events.clear();
    desk_.foreground = 20;
    EXPECT_EQ(Run(c.name, c.target, c.text, c.value, c.x, c.y), "");
    Events events = desk_.WithoutMoves();
    if (c.name == "long_click") {
      ASSERT_GE(events.size(), 3u);
      EXPECT_EQ(events.back(), "up left");
      int held = 0;
      for (const std::string& e : events) {
        if (e.rfind("sleep ", 0) == 0 && e != "sleep 60") held += std::stoi(e.substr(6));
      }
      EXPECT_EQ(held, 1200);
      events.resize(3);
    }
    EXPECT_EQ(events, c.events) << desk_.Joined(events);
  }
  // The pointer ends where it was sent.
  Run("mouse_move", "", "", "", 700, 650);
  EXPECT_EQ(desk_.cursor, (ScreenPoint{700, 650}));
}

TEST_F(ScreenActions, OpeningAnythingButADocumentOrAnAddressAsksAsACommandWould) {
  const struct {
    const char* what;
    bool asks;
  } cases[] = {
      {"https://example.com/a?b=1", false},
      {"mailto:someone@example.com", false},
      {"C:\\Users\\me\\report.PDF", false},
      {"notes.txt. ", false},
      {"C:\\Users\\me\\Downloads\\setup.exe", true},
      {"C:\\tools\\clean.bat", true},
      {"script.pdf.js", true},
      {"notepad", true},
      {"ms-settings:display", true},
      {"file:///C:/x/a.pdf", true},
      {"\\\\server\\share\\a.pdf", true},
      {"javascript:alert(1)", true},
  };
  for (const bool allowed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (allowed ? " (allowed)" : " (refused)"));
      desk_.events.clear();
      reports_.clear();
      session_->runAll = false;
      acceptRestart_ = allowed;
      const std::string note = Run("open", "", c.what, "", -1, -1);
      const bool opened = desk_.events == Events{"shell open " + Trim(c.what)};
      EXPECT_EQ(reports_.size(), c.asks ? 1u : 0u);
      if (c.asks) {
        EXPECT_EQ(reports_[0], "confirm: Allow the agent to RUN a command? [Run it/Don't run]");
      }
      EXPECT_EQ(opened, !c.asks || allowed) << desk_.Joined(desk_.events);
      EXPECT_EQ(note, opened ? "" : kRunRefusedNote);
    }
  }
}

TEST_F(ScreenActions, WaitsAreStoppable) {
  Run("wait", "", "", "abc", -1, -1);
  int waited = 0;
  for (const std::string& e : desk_.events) waited += std::stoi(e.substr(6));
  EXPECT_EQ(waited, 1000);
  desk_.events.clear();
  desk_.onSleep = [](int) { StopWaitingFlag() = true; };
  Run("wait", "", "", "5000", -1, -1);
  EXPECT_EQ(desk_.events, (Events{"sleep 30"}));
}

TEST_F(ScreenActions, NotesForInputThatCouldNotGoWhereMeant) {
  ScriptedModelServer grounder;
  grounder.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(200, "application/json", R"({"choices":[{"message":{"role":"assistant","content":"EMPTY"}}]})");
  });
  session_->grounder = session_->brain;
  session_->grounder.baseURL = grounder.Url();
  session_->screen.grounderPicture = "AAAA";
  const std::string other = OtherWindowNote("Start page");
  const struct {
    std::string what;
    std::function<void(TFakeActingDesk&, TBrainSession&)> setup;
    std::string name, target, text;
    int x, y;
    std::string note;
    bool inputSent;
  } cases[] = {
      {"a click on another program's window still clicks",
       [](TFakeActingDesk& d, TBrainSession&) {
         d.windowAt = [](int x, int) { return TDeskWindow(x > 1000 ? 30 : 20); };
       },
       "click", "", "", 1500, 300, other, true},
      {"one hidden from screenshots says so",
       [](TFakeActingDesk& d, TBrainSession&) {
         d.windowAt = [](int, int) { return TDeskWindow{30}; };
         d.windows[30].excludedFromCapture = true;
       },
       "click", "", "", 1500, 300,
       OtherWindowNote("Start page (hidden from screenshots, so it is not in the picture you were given)"), true},
      {"a target the grounder cannot find",
       {},
       "click",
       "the Save button",
       "",
       -1,
       -1,
       Template("Target Not Found", "TARGET", "the Save button"),
       false},
      {"the target's window was lost", [](TFakeActingDesk&, TBrainSession& s) { s.screen.targetLost = true; },
       "double_click", "the Save button", "", -1, -1, Template("Target Zoomed Out", "TARGET", "the Save button"),
       false},
      {"an unknown action", {}, "fly", "", "", 1, 1, Template("No Such Action", "ACTION", "fly"), false},
      {"typing while our own window keeps the front",
       [](TFakeActingDesk& d, TBrainSession&) {
         d.foreground = 10;
         d.refusesFocus = {20, 30};
       },
       "type", "", "hello", -1, -1, Template("Own Window Front"), false},
      {"a click that would land on our own window",
       [](TFakeActingDesk& d, TBrainSession&) { d.windowAt = [](int, int) { return TDeskWindow{10}; }; }, "click", "",
       "", 100, 100, Template("Own Window Front"), false},
      {"typing while another window took the front",
       [](TFakeActingDesk& d, TBrainSession& s) {
         s.screen.targetProgram = "editor.exe";
         d.foreground = 30;
         d.refusesFocus = {20};
       },
       "type", "", "hello", -1, -1, IntruderNote("Start page"), false},
      {"key down while another window took the front",
       [](TFakeActingDesk& d, TBrainSession& s) {
         s.screen.targetProgram = "editor.exe";
         d.foreground = 30;
         d.refusesFocus = {20};
       },
       "key_down", "", "shift", -1, -1, IntruderNote("Start page"), false},
      {"typing when the clipboard cannot take the text",
       [](TFakeActingDesk& d, TBrainSession&) {
         d.clipboard = "the user's password";
         d.clipboardRefuses = true;
       },
       "type", "", "hello", -1, -1, kPasteFailedNote, false},
      {"copying when the clipboard cannot be opened",
       [](TFakeActingDesk& d, TBrainSession&) { d.clipboardRefuses = true; }, "write_clipboard", "", "copied text", -1,
       -1, kClipboardFailedNote, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk_ = TFakeActingDesk();
    SetUpDesk();
    session_->screen.targetLost = false;
    session_->screen.targetProgram.clear();
    if (c.setup) c.setup(desk_, *session_);
    EXPECT_EQ(Run(c.name, c.target, c.text, "", c.x, c.y), c.note);
    bool sent = false;
    for (const std::string& e : desk_.WithoutMoves())
      sent = sent || e.rfind("down", 0) == 0 || (e.rfind("clipboard", 0) == 0 && e != "clipboard refused") ||
             e.rfind("key", 0) == 0;
    EXPECT_EQ(sent, c.inputSent) << desk_.Joined(desk_.events);
  }
}

TEST_F(ScreenActions, InputIntoAnElevatedWindowOffersARestartOncePerTask) {
  desk_.probes[2] = {false, kErrorAccessDenied};
  desk_.elevated = true;  // already elevated: nothing to offer
  EXPECT_EQ(Run("click", "", "", "", 300, 200), Template("Input Blocked"));
  EXPECT_TRUE(reports_.empty());
  EXPECT_FALSE(session_->Stopped());

  desk_.elevated = false;
  acceptRestart_ = true;
  desk_.restartSucceeds = true;
  desk_.events.clear();
  EXPECT_EQ(Run("click", "", "", "", 300, 200), Template("Input Blocked"));
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].rfind("assistant: Windows will not let me click or type in that window", 0), 0u);
  EXPECT_EQ(reports_[1], "confirm: Administrator rights needed [Restart as administrator/Stay as I am]");
  EXPECT_EQ(desk_.WithoutMoves().back(), "close main window");
  EXPECT_TRUE(session_->Stopped());
  EXPECT_TRUE(session_->screen.adminMessageGiven);
}

}  // namespace
