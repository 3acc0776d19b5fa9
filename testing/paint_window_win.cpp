// paint_window: a window of known colours in known places for the desktop
// tests (captures, window sets, geometry round trips, finding and focusing).
// Usage: paint_window [--at X Y W H] [--title TEXT] [--solid RRGGBB]
//                     [--borderless] [--class NAME]
// See testing/paint_window_client.h for what it paints, prints and obeys.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/win_include.h"
#include "testing/paint_window_client.h"

#include <shellapi.h>

namespace {

using namespace paint_window;

constexpr UINT_PTR kChangeTimer = 1;

struct Options {
  int x = 100, y = 100, w = 600, h = 400;
  std::wstring title = L"Paint Window Test";
  std::wstring className = L"QuavelPaintWindow";
  bool solid = false;
  uint32_t solidRgb = 0;
  bool borderless = false;
  bool noPrint = false;  // paints on screen only: PrintWindow gets nothing
};

Options g_options;
uint32_t g_background = kBackground;
HWND g_main = nullptr;
std::vector<HWND> g_extras;

COLORREF Colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void Fill(HDC dc, RECT r, uint32_t rgb) {
  const HBRUSH brush = CreateSolidBrush(Colour(rgb));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void ReportWindow(const char* word, HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  Say("%s %llu %ld %ld %ld %ld\n", word, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)), r.left,
      r.top, r.right - r.left, r.bottom - r.top);
}

// The main window's client: the five squares on grey, or one colour. The
// window answers WM_PRINTCLIENT the same way, so PrintWindow sees it too.
void PaintMain(HDC dc) {
  RECT client{};
  GetClientRect(g_main, &client);
  if (g_options.solid) {
    Fill(dc, client, g_options.solidRgb);
    return;
  }
  Fill(dc, client, g_background);
  for (const Mark& m : Marks(client.right, client.bottom)) {
    Fill(dc, RECT{m.x, m.y, m.x + kMarkSide, m.y + kMarkSide}, m.rgb);
  }
}

LRESULT CALLBACK ExtraProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      Fill(dc, client, kPopupColour);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(window, &client);
      Fill(reinterpret_cast<HDC>(wparam), client, kPopupColour);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // The small window may be smaller than a captioned window usually is.
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{1, 1};
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeExtra(DWORD style, DWORD exStyle, HWND owner, int x, int y, int w, int h, const wchar_t* title) {
  const HWND window = CreateWindowExW(exStyle, L"QuavelPaintExtra", title, style, x, y, w, h, owner, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;
  SetWindowPos(window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  g_extras.push_back(window);
  return window;
}

void OpenMenu(int x, int y) {
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 101, L"First item");
  AppendMenuW(menu, MF_STRING, 102, L"Second item");
  AppendMenuW(menu, MF_STRING, 103, L"Third item");
  SetForegroundWindow(g_main);
  Say("menu opening\n");
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, x, y, 0, g_main, nullptr);
  DestroyMenu(menu);
  Say("menu closed\n");
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window, &ps);
      PaintMain(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINT:
      // Like a window drawn by another engine: nothing for a print request.
      if (g_options.noPrint) return 0;
      break;
    case WM_PRINTCLIENT:
      if (!g_options.noPrint) PaintMain(reinterpret_cast<HDC>(wparam));
      return 0;
    case kOpenPopup: {
      RECT r{};
      GetWindowRect(window, &r);
      const HWND popup = MakeExtra(WS_POPUP, 0, window, r.right - 60, r.top + 60, 200, 120, L"");
      if (popup) ReportWindow("popup", popup);
      return 0;
    }
    case kOpenMenu:
      OpenMenu(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      return 0;
    case kOpenSmallWindow: {
      RECT r{};
      GetWindowRect(window, &r);
      const HWND small = MakeExtra(WS_OVERLAPPED, 0, window, r.left + 20, r.bottom + 10, 200, 30, L"Small");
      if (small) ReportWindow("small", small);
      return 0;
    }
    case kOpenTopmost: {
      const HWND top = MakeExtra(WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST, nullptr, 50, 50, 300, 200, L"Tool palette");
      if (top) ReportWindow("topmost", top);
      return 0;
    }
    case kCloseExtras:
      EndMenu();
      for (HWND extra : g_extras) DestroyWindow(extra);
      g_extras.clear();
      Say("closed\n");
      return 0;
    case kChangeLater:
      SetTimer(window, kChangeTimer, static_cast<UINT>(wparam), nullptr);
      return 0;
    case WM_TIMER:
      if (wparam == kChangeTimer) {
        KillTimer(window, kChangeTimer);
        g_background = kChangedBackground;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        Say("changed\n");
      }
      return 0;
    case kOpenModal:
      Say("modal opening\n");
      MessageBoxW(window, L"A modal question", L"Question", MB_OKCANCEL);
      Say("modal closed\n");
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ReadOptions() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    const std::wstring a = argv[i];
    if (a == L"--at" && i + 4 < count) {
      g_options.x = _wtoi(argv[i + 1]);
      g_options.y = _wtoi(argv[i + 2]);
      g_options.w = _wtoi(argv[i + 3]);
      g_options.h = _wtoi(argv[i + 4]);
      i += 4;
    } else if (a == L"--title" && i + 1 < count) {
      g_options.title = argv[++i];
    } else if (a == L"--class" && i + 1 < count) {
      g_options.className = argv[++i];
    } else if (a == L"--solid" && i + 1 < count) {
      g_options.solid = true;
      g_options.solidRgb = static_cast<uint32_t>(wcstoul(argv[++i], nullptr, 16));
    } else if (a == L"--borderless") {
      g_options.borderless = true;
    } else if (a == L"--no-print") {
      g_options.noPrint = true;
    }
  }
  LocalFree(argv);
}

}  // namespace

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ReadOptions();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW mainClass{};
  mainClass.cbSize = sizeof(mainClass);
  mainClass.lpfnWndProc = MainProc;
  mainClass.hInstance = instance;
  mainClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  mainClass.lpszClassName = g_options.className.c_str();
  RegisterClassExW(&mainClass);
  WNDCLASSEXW extraClass = mainClass;
  extraClass.lpfnWndProc = ExtraProc;
  extraClass.lpszClassName = L"QuavelPaintExtra";
  RegisterClassExW(&extraClass);

  const DWORD style = g_options.borderless ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  g_main = CreateWindowExW(0, g_options.className.c_str(), g_options.title.c_str(), style, g_options.x, g_options.y,
                           g_options.w, g_options.h, nullptr, nullptr, instance, nullptr);
  if (!g_main) {
    Say("failed %lu\n", GetLastError());
    return 1;
  }
  // The system may move a new window; put it where asked.
  SetWindowPos(g_main, nullptr, g_options.x, g_options.y, g_options.w, g_options.h, SWP_NOZORDER);
  ShowWindow(g_main, SW_SHOW);
  SetForegroundWindow(g_main);
  UpdateWindow(g_main);

  RECT r{}, client{};
  GetWindowRect(g_main, &r);
  GetClientRect(g_main, &client);
  POINT origin{0, 0};
  ClientToScreen(g_main, &origin);
  Say("window %llu %ld %ld %ld %ld %ld %ld %ld %ld %lu\n",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(g_main)), r.left, r.top, r.right - r.left,
      r.bottom - r.top, origin.x, origin.y, client.right, client.bottom, GetCurrentProcessId());

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
