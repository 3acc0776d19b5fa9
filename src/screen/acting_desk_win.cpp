#include "screen/acting_desk.h"

#include <algorithm>

#include "base/program_folder.h"
#include "base/text.h"
#include "base/win_include.h"
#include "screen/agent_action.h"
#include "screen/app_launch.h"
#include "screen/desktop_windows.h"
#include "screen/input_primitives.h"
#include "screen/key_names.h"
#include "screen/screen_probes.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

HWND H(TDeskWindow w) { return reinterpret_cast<HWND>(w); }
TDeskWindow D(HWND h) { return reinterpret_cast<TDeskWindow>(h); }

// The virtual screen; a missing size falls back to the primary screen's.
ScreenRect VirtualScreen() {
  ScreenRect r{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
               GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (r.width <= 0) r.width = GetSystemMetrics(SM_CXSCREEN);
  if (r.height <= 0) r.height = GetSystemMetrics(SM_CYSCREEN);
  return r;
}

bool SendOne(INPUT& input) { return SendInput(1, &input, sizeof(INPUT)) == 1; }

// The clipboard may be held by another program for a moment.
bool OpenClipboardPatiently() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

std::string TextOfWindow(HWND window, bool className) {
  wchar_t text[256] = {};
  const int n = className ? GetClassNameW(window, text, 256) : GetWindowTextW(window, text, 256);
  return n > 0 ? Trim(WideToUtf8(std::wstring_view(text, n))) : std::string();
}

class WindowsActingDesk final : public TActingDesk {
 public:
  ScreenPoint CursorPos() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }

  void MoveMouse(int x, int y) override {
    const ScreenRect screen = VirtualScreen();
    if (screen.width <= 1 || screen.height <= 1) {
      SetCursorPos(x, y);
      return;
    }
    const AbsoluteMouse at = ToAbsoluteMouse(screen, x, y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = at.dx;
    input.mi.dy = at.dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE;
    if (!SendOne(input)) {
      SetCursorPos(std::clamp(x, screen.left, screen.left + screen.width - 1),
                   std::clamp(y, screen.top, screen.top + screen.height - 1));
    }
  }

  void MouseButton(const std::string& button, bool down) override {
    DWORD flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    if (button == "right") flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    if (button == "middle") flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    if (!SendOne(input)) mouse_event(flags, 0, 0, 0, 0);
  }

  void Wheel(bool horizontal, int delta) override {
    const DWORD flags = horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = static_cast<DWORD>(delta);
    if (!SendOne(input)) mouse_event(flags, 0, 0, static_cast<DWORD>(delta), 0);
  }

  void KeyEvent(uint8_t code, bool up) override {
    if (code == 0) return;
    const BYTE scan = static_cast<BYTE>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
    DWORD flags = 0;
    if (IsExtendedKey(code)) flags |= KEYEVENTF_EXTENDEDKEY;
    if (up) flags |= KEYEVENTF_KEYUP;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    if (!SendOne(input)) keybd_event(code, scan, flags, 0);
  }

  void Sleep(int ms) override {
    if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
  }

  std::optional<std::string> ClipboardText() override {
    if (!OpenClipboardPatiently()) return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
        const size_t limit = GlobalSize(data) / sizeof(wchar_t);
        text = WideToUtf8(std::wstring_view(chars, wcsnlen(chars, limit)));
        GlobalUnlock(data);
      }
    }
    CloseClipboard();
    return text;
  }

  bool SetClipboardText(const std::string& text) override {
    const std::wstring wide = Utf8ToWide(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!memory) return false;
    auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
    if (!chars) {
      // Handing over memory we could not fill would paste whatever it holds.
      GlobalFree(memory);
      return false;
    }
    std::copy(wide.begin(), wide.end(), chars);
    chars[wide.size()] = L'\0';
    GlobalUnlock(memory);
    if (!OpenClipboardPatiently()) {
      GlobalFree(memory);
      return false;
    }
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!set) GlobalFree(memory);  // the clipboard owns it only when it took it
    return set;
  }

  bool GlyphNear(int x, int y) override { return GlyphNearOnScreen(x, y); }

  uintptr_t CursorHandle() override {
    CURSORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetCursorInfo(&info)) return 0;
    return reinterpret_cast<uintptr_t>(info.hCursor);
  }

  uintptr_t StandardCursor(bool ibeam) override {
    return reinterpret_cast<uintptr_t>(LoadCursorW(nullptr, ibeam ? IDC_IBEAM : IDC_ARROW));
  }

  double MonitorScale(int x, int y) override {
    int dpiX = 96;
    int dpiY = 96;
    MonitorDpiAt(x, y, dpiX, dpiY);
    return dpiX > 0 ? dpiX / 96.0 : 1.0;
  }

  FrameInset WindowFrameInset() override {
    FrameInset inset;
    inset.x = std::max(4, GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER));
    inset.y = std::max(4, GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER));
    return inset;
  }

  TDeskWindow Foreground() override { return D(GetForegroundWindow()); }

  TDeskWindow RootWindowAt(int x, int y) override {
    HWND window = WindowFromPoint(POINT{x, y});
    if (!window) return 0;
    HWND root = GetAncestor(window, GA_ROOT);
    return D(root ? root : window);
  }

  uint32_t ProcessOf(TDeskWindow window) override {
    if (window == 0) return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(H(window), &pid);
    return pid;
  }

  uint32_t OwnProcess() override { return GetCurrentProcessId(); }
  std::string WindowText(TDeskWindow window) override { return window ? TextOfWindow(H(window), false) : ""; }
  std::string WindowClass(TDeskWindow window) override { return window ? TextOfWindow(H(window), true) : ""; }

  bool ExcludedFromCapture(TDeskWindow window) override {
    DWORD affinity = 0;
    return window && GetWindowDisplayAffinity(H(window), &affinity) && affinity == 0x11;  // WDA_EXCLUDEFROMCAPTURE
  }

  TProcessProbe ProbeProcess(uint32_t processId) override {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process) {
      CloseHandle(process);
      return {true, 0};
    }
    return {false, GetLastError()};
  }

  bool RunningElevated() override {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
  }

  bool RestartElevated() override {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv && i < count; ++i) arguments.push_back(WideToUtf8(argv[i]));
    if (argv) LocalFree(argv);
    const std::string parameters = ElevatedRestartParameters(arguments);
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", Utf8ToWide(ProgramPath()).c_str(),
                                           Utf8ToWide(parameters).c_str(), folder, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

  TDeskWindow OwnMainWindow() override { return ::OwnMainWindow(); }
  void CloseOwnMainWindow() override {
    if (const TDeskWindow main = ::OwnMainWindow()) PostMessageW(H(main), WM_CLOSE, 0, 0);
  }

  bool WindowExists(TDeskWindow window) override { return ::WindowExists(window); }
  bool WindowVisible(TDeskWindow window) override { return window && IsWindowVisible(H(window)); }
  std::string WindowTitle(TDeskWindow window) override { return ::WindowTitle(window); }
  bool SameWindow(TDeskWindow a, TDeskWindow b) override { return ::SameWindow(a, b); }
  bool FocusWindow(TDeskWindow window) override { return ::FocusWindow(window); }
  bool BringProgramToFront(const std::string& program) override { return ::BringProgramToFront(program); }
  TDeskWindow FindWindowByProgram(const std::string& program) override { return ::FindWindowByProgram(program); }
  std::vector<TDeskWindow> ListAppWindows(uint32_t excluded) override { return ::ListAppWindows(excluded); }
  std::string ProgramOfWindow(TDeskWindow window) override { return ::ProgramOfWindow(window); }
  std::string MatchWindow(const std::string& name, uint32_t excluded) override { return ::MatchWindow(name, excluded); }
  TDeskWindow DesktopWindow() override { return ::DesktopWindow(); }

  bool LaunchApp(const std::string& name) override { return ::LaunchApp(name); }
  void ShellOpen(const std::string& target, const std::string& parameters) override {
    ::ShellOpen(target, parameters);
  }
};

}  // namespace

std::unique_ptr<TActingDesk> NewWindowsActingDesk() { return std::make_unique<WindowsActingDesk>(); }
