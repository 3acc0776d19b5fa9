#include "agent/window_action.h"

#include <gtest/gtest.h>

#include "agent/brain_session.h"
#include "agent/describe_screen.h"
#include "agent/scripted_model_server.h"
#include "agent/stop_waiting.h"
#include "agent/task_loop_fixture.h"
#include "base/main_thread.h"
#include "screen/fake_acting_desk.h"

namespace {

using Events = std::vector<std::string>;

class WindowAction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), TSessionHooks{},
                                               std::make_shared<TFakeClock>());
    desk_.windows[10] = {"Our chat", "QuavelMain", "agent.exe", 1};
    desk_.windows[20] = {"Untitled - Notepad", "Notepad", "notepad.exe", 2};
    desk_.windows[30] = {"Budget.xlsx - Excel", "XLMAIN", "excel.exe", 3};
    desk_.windows[desk_.DesktopWindow()] = {"", "Progman", "explorer.exe", 4};
    desk_.foreground = 20;
    desk_.ownMainWindow = 10;
    desk_.matchable = {{"untitled - notepad", 20}, {"notepad.exe", 20}, {"excel", 30}};
    desk_.launchable = {"calculator"};
  }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }
  void Window(const std::string& value, const std::string& target = {}, const std::string& text = {}) {
    TActionFields action;
    action.name = "window";
    action.value = value;
    action.target = target;
    action.text = text;
    HandleWindowAction(*session_, desk_, action);
  }
  std::string Note(const std::string& subject, const std::string& title) {
    return session_->Prompts().GetText("Brain", subject, {"TITLE"}, {title});
  }

  std::unique_ptr<TBrainSession> session_;
  TFakeActingDesk desk_;
};

TEST_F(WindowAction, SwitchesLaunchesOrSearches) {
  const struct {
    std::string what, name;
    std::string note;  // subject
    std::string program;
    bool switched, launched, isExe;
    std::string event;  // the telling desk event
  } cases[] = {
      {"a window's title", "  Untitled   -  Notepad ", "Window Switched", "notepad.exe", true, false, false,
       "activate 20"},
      {"a program file", "notepad.exe", "Window Switched", "notepad.exe", true, false, true, "activate 20"},
      {"a document - application title", "Report.docx - Excel", "Window Switched", "excel.exe", true, false, false,
       "activate 30"},
      {"an em dash works the same", "Report.docx \xE2\x80\x94 Excel", "Window Switched", "excel.exe", true, false,
       false, "activate 30"},
      {"no window but an installed program", "calculator", "Window Launched", "", false, true, false,
       "launch calculator"},
      {"nothing: the Start menu's search", "Paint 3D", "Window Searched", "", false, false, false,
       "clipboard Paint 3D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk_.events.clear();
    desk_.foreground = 20;
    session_->screen = TScreenState();
    session_->screen.targetProgram = "old.exe";
    session_->screen.targetLost = true;
    session_->TakePendingNote();
    Window(c.name);
    EXPECT_EQ(session_->PendingNote(), Note(c.note, Trim(c.name)));
    EXPECT_EQ(session_->screen.targetProgram, c.program);
    EXPECT_FALSE(session_->screen.targetLost);
    EXPECT_EQ(session_->screen.windowSwitched, c.switched);
    EXPECT_EQ(session_->screen.windowLaunched, c.launched);
    EXPECT_EQ(session_->screen.targetIsExe, c.isExe);
    ASSERT_FALSE(desk_.events.empty());
    EXPECT_EQ(desk_.events[0], "focus 10");  // our own window first
    const Events events = desk_.events;
    EXPECT_NE(std::find(events.begin(), events.end(), c.event), events.end()) << desk_.Joined(events);
  }
  // The search presses the Windows key before typing the name.
  const Events keys = desk_.EventsWithout({"sleep", "focus", "clipboard"});
  EXPECT_EQ(keys, (Events{"key 91 down", "key 91 up", "key 17 down", "key 86 down", "key 86 up", "key 17 up"}));

  // A clipboard that cannot take the name: no Ctrl+V (it would search for
  // whatever the user had copied), the menu is closed and the brain told.
  desk_.events.clear();
  desk_.clipboardRefuses = true;
  session_->TakePendingNote();
  Window("Paint 3D");
  EXPECT_EQ(desk_.EventsWithout({"sleep", "focus", "clipboard"}),
            (Events{"key 91 down", "key 91 up", "key 27 down", "key 27 up"}));
  EXPECT_EQ(session_->PendingNote().rfind("The Start menu search for \"Paint 3D\" could not be typed", 0), 0u)
      << session_->PendingNote();
}

TEST_F(WindowAction, TheDesktopAndNamelessActions) {
  session_->screen.targetProgram = "notepad.exe";
  session_->task.currentApp = "notepad";
  session_->task.appRules = "rules";
  Window("", "Desktop");
  EXPECT_EQ(session_->screen.targetProgram, "");
  EXPECT_TRUE(session_->screen.windowSwitched);
  EXPECT_EQ(session_->task.currentApp, "");
  EXPECT_EQ(session_->task.appRules, "");
  EXPECT_EQ(session_->screen.lastForeground, desk_.DesktopWindow());
  EXPECT_EQ(desk_.foreground, desk_.DesktopWindow());
  desk_.events.clear();
  Window("", "", "  ");
  EXPECT_TRUE(desk_.events.empty());
  EXPECT_EQ(session_->PendingNote(), "");
}

TEST_F(WindowAction, LeavingAWindowSeenBeforeKeepsWhatItShowed) {
  ScriptedModelServer side;
  side.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    const std::string answer = "```json\n{\"description\": \"A sheet; total 42\"}\n```";
    Json body = Json::MakeObject();
    Json choice = Json::MakeObject();
    choice["message"]["content"] = answer;
    body["choices"].Push(std::move(choice));
    out.Send(200, "application/json", body.Dump());
  });
  session_->side.baseURL = side.Url();
  session_->screen.brainPicture = "AAAA";
  session_->task.goal = "Copy the total";
  Window("excel");  // first visit: remembered only
  EXPECT_TRUE(side.Requests().empty());
  Window("EXCEL");
  ASSERT_EQ(side.Requests().size(), 1u);
  EXPECT_NE(side.Requests()[0].body.find("Note what is on this screen that will still matter for: Copy the total"),
            std::string::npos);
  int found = 0;
  for (const Json& message : session_->History().GetItems()) {
    if (message["content"].AsString() == std::string(kLeavingHeader) + "\r\nA sheet; total 42") {
      ++found;
      EXPECT_EQ(message["data"].AsInt(), 6);
    }
  }
  EXPECT_EQ(found, 1);
}

TEST(DescribeScreen, AnswersAreCleaned) {
  const struct {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"  A login form. ", "A login form."},
      {"```\nA login form.\n```", "A login form."},
      {"\"A login form.\"", "A login form."},
      {"{\"text\": \"A form\", \"description\": \"A login form\"}", "A login form"},
      {"{\"other\": 5, \"note\": \"first string\"}", "first string"},
      {"[\"one\", \"two\"]", "one"},
      {"[1, 2]", "[1, 2]"},
      {"{broken", "{broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(CleanDescription(c.raw), c.clean);
  }
}

}  // namespace
