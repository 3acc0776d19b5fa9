// Starting the browser: CreateProcessW for Edge in app mode, ShellExecuteW for
// the default browser.
#include "app/bridge_browser_platform.h"
#include "base/process.h"
#include "base/text.h"
#include "base/win_include.h"

#include <shellapi.h>

namespace {

std::string LastErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? Trim(WideToUtf8(std::wstring_view(text, length))) : std::string();
  if (text) LocalFree(text);
  return (message.empty() ? std::string("system error") : message) + " (" + std::to_string(error) + ")";
}

}  // namespace

std::string BrowserEnvironmentValue(const std::string& name) {
  const std::wstring wide = Utf8ToWide(name);
  const DWORD needed = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  return WideToUtf8(value);
}

Status StartBrowser(const TBrowserStart& start) {
  if (!start.appWindow) {
    const std::wstring url = Utf8ToWide(start.url);
    // Above 32 means started; the shell picks the user's default browser.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return MakeError("Open the page: the shell could not open " + start.url + " (" + std::to_string(result) + ")");
    return {};
  }
  const std::wstring program = Utf8ToWide(start.program);
  std::wstring commandLine = Utf8ToWide(BuildWindowsCommandLine(start.arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Not put in the program's job: the browser is the user's and outlives us.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return MakeError("Open the page: cannot start " + start.program + ": " + LastErrorText(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}
