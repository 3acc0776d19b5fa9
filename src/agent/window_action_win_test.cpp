// The "window" action on the Wine desktop: a window of our test program is
// found by its title and brought forward; Notepad, which has no window yet,
// is started.
#include "agent/window_action.h"

#include <gtest/gtest.h>

#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "base/main_thread.h"
#include "base/win_include.h"
#include "testing/input_recorder_client.h"

namespace {

class WindowActionOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), TSessionHooks{});
    desk_ = NewWindowsActingDesk();
  }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }
  void Window(const std::string& name) {
    TActionFields action;
    action.name = "window";
    action.value = name;
    HandleWindowAction(*session_, *desk_, action);
  }
  std::unique_ptr<TBrainSession> session_;
  std::unique_ptr<TActingDesk> desk_;
};

TEST_F(WindowActionOnTheDesktop, SwitchesToAWindowByItsTitle) {
  auto first = input_recorder::Client::Start(100, 100, 500, 400, "Quavel Ledger - Recorder");
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = input_recorder::Client::Start(700, 300, 500, 400, "Other Window");
  ASSERT_TRUE(second.ok()) << second.error();
  Window("quavel ledger - recorder");
  EXPECT_EQ(session_->screen.targetProgram, "input_recorder.exe");
  EXPECT_TRUE(session_->screen.windowSwitched);
  EXPECT_EQ(desk_->Foreground(), (*first)->shown().window);
  EXPECT_NE(session_->PendingNote().find("Switched to"), std::string::npos) << session_->PendingNote();
}

TEST_F(WindowActionOnTheDesktop, StartsAnInstalledProgramWithoutAWindow) {
  ASSERT_EQ(FindWindowW(L"Notepad", nullptr), nullptr);
  Window("Notepad");
  EXPECT_TRUE(session_->screen.windowLaunched);
  EXPECT_EQ(session_->screen.targetProgram, "");
  EXPECT_NE(session_->PendingNote().find("Started \"Notepad\""), std::string::npos) << session_->PendingNote();
  HWND notepad = nullptr;
  for (int waited = 0; !notepad && waited < 60000; waited += 100) {
    notepad = FindWindowW(L"Notepad", nullptr);
    if (!notepad) Sleep(100);
  }
  ASSERT_NE(notepad, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(notepad, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  PostMessageW(notepad, WM_CLOSE, 0, 0);
  if (process) {
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
  }
}

}  // namespace
