// The settings window: a plain top-level window (RegisterClassExW,
// CreateWindowExW) whose client area the web view fills, and the folder
// dialog (SHBrowseForFolderW).
#include "app/settings_window.h"

#include "app/webview_page_host.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win_include.h"

#include <shlobj.h>

namespace {

constexpr wchar_t kClassName[] = L"QuavelSettingWindow";
constexpr int kClientWidth = 900;
constexpr int kClientHeight = 600;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;

HWND H(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// The outer size of a window whose client area is 900 x 600.
SIZE OuterSize() {
  RECT rect{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&rect, kStyle, FALSE, 0);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

struct TSettingsWindow::Impl {
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TSettingsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_GETMINMAXINFO: {
        const SIZE outer = OuterSize();
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = {outer.cx, outer.cy};
        return 0;
      }
      case WM_CLOSE:
        // Closed, not destroyed: it shows again on the next request.
        ShowWindow(window, SW_HIDE);
        if (self && self->onClose_) self->onClose_();
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

Result<std::unique_ptr<TSettingsWindow>> TSettingsWindow::Create(const std::string& programFolder, double zoomFactor,
                                                                 std::function<void()> onClose) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Impl::Proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = CreateSolidBrush(RGB(33, 33, 33));
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return MakeError("The settings window's class cannot be registered");
  }
  const SIZE outer = OuterSize();
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + ((work.right - work.left) - outer.cx) / 2;
  const int top = work.top + ((work.bottom - work.top) - outer.cy) / 2;
  HWND window = CreateWindowExW(0, kClassName, L"Setting", kStyle, left, top, outer.cx, outer.cy, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return MakeError("The settings window cannot be made");
  std::unique_ptr<TSettingsWindow> made(new TSettingsWindow());
  made->window_ = reinterpret_cast<WindowHandle>(window);
  made->onClose_ = std::move(onClose);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made.get()));
  TWebViewSetup setup;
  setup.pageFile = "settings.htm";
  setup.zoomFactor = zoomFactor > 0 ? zoomFactor : 1.0;
  setup.onFailed = [](const std::string& error) { LogError("The settings page did not start: " + error); };
  auto view = CreateWebViewPageHost(window, programFolder, std::move(setup));
  if (!view) {
    DestroyWindow(window);
    made->window_ = kNoWindow;
    return MakeError(view.error());
  }
  made->host_ = std::move(*view);
  return made;
}

TSettingsWindow::~TSettingsWindow() {
  host_.reset();  // the view goes before its parent window
  if (window_ != kNoWindow) {
    SetWindowLongPtrW(H(window_), GWLP_USERDATA, 0);
    DestroyWindow(H(window_));
  }
}

void TSettingsWindow::Show() {
  HWND window = H(window_);
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  if (host_) host_->Focus();
}

void TSettingsWindow::Hide() { ShowWindow(H(window_), SW_HIDE); }

std::string ChooseFolderDialog(WindowHandle owner, const std::string& start) {
  const std::wstring startWide = Utf8ToWide(start);
  BROWSEINFOW info{};
  info.hwndOwner = H(owner);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // The dialog opens at `start` once it exists (BFFM_INITIALIZED).
  info.lpfn = [](HWND dialog, UINT message, LPARAM, LPARAM data) -> int {
    if (message == BFFM_INITIALIZED && data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
  };
  info.lParam = startWide.empty() ? 0 : reinterpret_cast<LPARAM>(startWide.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return {};
  wchar_t path[MAX_PATH * 4] = {};
  const bool found = SHGetPathFromIDListEx(chosen, path, static_cast<DWORD>(std::size(path)), GPFIDL_DEFAULT);
  CoTaskMemFree(chosen);
  return found ? WideToUtf8(path) : std::string();
}
