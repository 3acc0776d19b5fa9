// agent.exe's start-up on the test bed's desktop: a second start brings the
// first instance's window back and ends with exit code 0; a system below the
// minimum shows why and ends with exit code 1.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"

namespace {

// The test bed's Wine reports Windows 7 unless told otherwise for a program;
// agent.exe refuses to start on anything before Windows 10. This is Wine's own
// per-program setting (an unused key on Windows), removed again afterwards.
class AgentStartup : public ::testing::Test {
 protected:
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\agent.exe";

  void SetUp() override {
    ReportWindows(L"win10");
    // No page viewer here: the page goes to the browser, which the bridge's
    // test hook replaces by writing the address to a file.
    options_.show_windows = true;
    options_.extra_environment = {"AGENT_BRIDGE_URL_FILE=" + UrlFile()};
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

  std::string UrlFile() const { return JoinPath(scratch_.path(), "browser-url.txt"); }

  ScratchFolder scratch_;
  ProcessOptions options_;

  static void ReportWindows(const wchar_t* version) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((lstrlenW(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

struct WindowSearch {
  DWORD processId = 0;
  HWND found = nullptr;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (process == search->processId && lstrcmpW(className, L"QuavelMainWindow") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND MainWindowOf(uint32_t processId) {
  WindowSearch search{processId, nullptr};
  EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Polls `condition` every 50 ms for up to `ms`; only a hang makes it give up.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM text) {
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  if (lstrcmpiW(className, L"Static") == 0) {
    wchar_t buffer[2048] = {};
    GetWindowTextW(child, buffer, 2048);
    *reinterpret_cast<std::string*>(text) += WideToUtf8(buffer);
  }
  return TRUE;
}

TEST_F(AgentStartup, SecondStartBringsTheFirstWindowBackAndEnds) {
  auto first = ChildProcess::Start({SiblingProgramPath("agent")}, options_);
  ASSERT_TRUE(first.ok()) << first.error();
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = MainWindowOf(first->Id())) != nullptr && IsWindowVisible(window); },
                      30000))
      << "the first instance showed no main window";

  // The page went to the browser.
  ASSERT_TRUE(WaitFor([&] { return FileExists(UrlFile()); }, 60000));
  const std::string url = ReadFileBytes(UrlFile()).value_or("");
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  ASSERT_TRUE(RemoveFile(UrlFile()).ok());

  // As if closed to the notification area.
  ShowWindow(window, SW_HIDE);
  ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(window); }, 60000));

  auto second = ChildProcess::Start({SiblingProgramPath("agent")}, options_);
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(second->Wait(30000)) << "the second start did not end";
  EXPECT_EQ(second->ExitCode(), 0);
  // The second start never made a window of its own.
  EXPECT_EQ(MainWindowOf(second->Id()), nullptr);

  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }, 60000)) << "the first window stayed hidden";
  EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; }, 60000)) << "the first window is not in front";
  EXPECT_TRUE(first->IsRunning());
  // No browser tab holds the page: coming forward opened it again, at the same address.
  EXPECT_TRUE(WaitFor([&] { return FileExists(UrlFile()); }, 60000));
  EXPECT_EQ(ReadFileBytes(UrlFile()).value_or(""), url);

  first->Kill();
  first->Wait(10000);
}

TEST_F(AgentStartup, OlderWindowsIsRefusedWithTheReason) {
  ReportWindows(L"win7");
  auto agent = ChildProcess::Start({SiblingProgramPath("agent")}, options_);
  ASSERT_TRUE(agent.ok()) << agent.error();
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = FindWindowW(nullptr, L"Quavel AI - cannot start")) != nullptr; }, 30000))
      << "no message box";
  std::string text;
  EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
  EXPECT_NE(text.find("This computer does not meet the minimum requirements:"), std::string::npos) << text;
  EXPECT_NE(text.find("- Windows 10 or newer is required (this is Windows 6.1)."), std::string::npos) << text;
  // No main window before the box is answered.
  EXPECT_EQ(MainWindowOf(agent->Id()), nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(agent->Wait(30000)) << "agent.exe did not end after the box";
  EXPECT_EQ(agent->ExitCode(), 1);
}

}  // namespace
