// desktop_probe: tells the program tests what is on the test bed's desktop,
// which only a Windows program can ask (without a window manager the X
// server knows nothing of Windows focus). Usage, one answer on stdout (UTF-8):
//   desktop_probe foreground          the title of the foreground window
//   desktop_probe edit-text CLASS     the text of the edit control of the first
//                                     visible top-level window of class CLASS
//                                     (Notepad's window class is "Notepad")
//   desktop_probe file-dialog PATH    answers the open file dialog (an "Open"
//                                     or "Save As" box): PATH as the file name,
//                                     then OK; prints the box's title
// Exit code 0 with an answer, 1 when there is no such window, 2 for a usage error.
#include <cstdio>
#include <string>

#include "base/text.h"
#include "base/win_include.h"

#include <shellapi.h>

namespace {

// Another process's window: only a sent WM_GETTEXT reads a control's text
// (GetWindowText does not), with a bound so a hung program cannot hang us.
std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &copied)) {
    return {};
  }
  text.resize(copied);
  return text;
}

void Print(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Search {
  std::wstring windowClass;
  HWND found = nullptr;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  if (!IsWindowVisible(window) || search->windowClass != name) return TRUE;
  search->found = window;
  return FALSE;
}

// The file name field of a common file dialog: the edit control with the
// dialog's file-name identifier, or the edit inside its file-name combo box.
constexpr int kFileNameEdit = 0x480;   // edt1
constexpr int kFileNameCombo = 0x47C;  // cmb13

BOOL CALLBACK FindFileNameEdit(HWND child, LPARAM param) {
  wchar_t name[64] = {};
  GetClassNameW(child, name, 64);
  if (std::wstring(name) != L"Edit") return TRUE;
  const int id = GetDlgCtrlID(child);
  const int parentId = GetDlgCtrlID(GetParent(child));
  if (id != kFileNameEdit && parentId != kFileNameCombo) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

BOOL CALLBACK FindFileDialog(HWND window, LPARAM param) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (!IsWindowVisible(window) || std::wstring(name) != L"#32770") return TRUE;
  HWND edit = nullptr;
  EnumChildWindows(window, FindFileNameEdit, reinterpret_cast<LPARAM>(&edit));
  if (!edit) return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"foreground" && argc == 2) {
    HWND window = GetForegroundWindow();
    if (!window) return 1;
    Print(WindowText(window));
    return 0;
  }
  if (command == L"edit-text" && argc == 3) {
    Search search{argv[2]};
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 1;
    HWND edit = FindWindowExW(search.found, nullptr, L"Edit", nullptr);
    if (!edit) return 1;
    Print(WindowText(edit));
    return 0;
  }
  if (command == L"file-dialog" && argc == 3) {
    HWND dialog = nullptr;
    EnumWindows(FindFileDialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return 1;
    HWND edit = nullptr;
    EnumChildWindows(dialog, FindFileNameEdit, reinterpret_cast<LPARAM>(&edit));
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]), SMTO_ABORTIFHUNG, 5000, &result);
    Print(WindowText(dialog));
    // Posted: the dialog closes on its own thread's turn.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return 0;
  }
  std::fputs("usage: desktop_probe foreground | edit-text CLASS | file-dialog PATH\n", stderr);
  return 2;
}
