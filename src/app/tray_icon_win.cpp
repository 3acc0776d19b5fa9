#include "app/tray_icon.h"

#include "base/text.h"
#include "base/win_include.h"

#include <shellapi.h>

namespace {

constexpr UINT kIconId = 1;
constexpr UINT kCommandShow = 1;
constexpr UINT kCommandQuit = 2;

NOTIFYICONDATAW IconData(WindowHandle owner) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = reinterpret_cast<HWND>(owner);
  data.uID = kIconId;
  return data;
}

}  // namespace

TTrayIcon::~TTrayIcon() { Hide(); }

void TTrayIcon::Create(WindowHandle owner, unsigned callbackMessage, const std::string& tip) {
  owner_ = owner;
  callbackMessage_ = callbackMessage;
  tip_ = Utf8ToWide(tip);
  // The application's icon (resource 1 of the program), at the small icon size.
  icon_ = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                     GetSystemMetrics(SM_CYSMICON), LR_SHARED);
  if (!icon_) icon_ = LoadIconW(nullptr, IDI_APPLICATION);
}

bool TTrayIcon::Add() {
  NOTIFYICONDATAW data = IconData(owner_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = callbackMessage_;
  data.hIcon = static_cast<HICON>(icon_);
  lstrcpynW(data.szTip, tip_.c_str(), static_cast<int>(std::size(data.szTip)));
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void TTrayIcon::Show() {
  if (visible_ || owner_ == kNoWindow) return;
  // Without a notification area (a shell that is not running) the window can
  // still be brought back by a second start.
  Add();
  visible_ = true;
}

void TTrayIcon::Hide() {
  if (!visible_) return;
  NOTIFYICONDATAW data = IconData(owner_);
  Shell_NotifyIconW(NIM_DELETE, &data);
  visible_ = false;
}

void TTrayIcon::Restore() {
  if (visible_) Add();
}

bool TTrayIcon::IsClick(intptr_t lparam) {
  const UINT event = LOWORD(lparam);
  return event == WM_LBUTTONUP || event == WM_LBUTTONDBLCLK;
}

bool TTrayIcon::IsMenuRequest(intptr_t lparam) {
  const UINT event = LOWORD(lparam);
  return event == WM_RBUTTONUP || event == WM_CONTEXTMENU;
}

TTrayCommand TTrayIcon::RunMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return TTrayCommand::None;
  AppendMenuW(menu, MF_STRING, kCommandShow, L"Show");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCommandQuit, L"Quit");
  SetMenuDefaultItem(menu, kCommandShow, FALSE);
  POINT at{};
  GetCursorPos(&at);
  HWND owner = reinterpret_cast<HWND>(owner_);
  // The menu closes when the user clicks elsewhere only if its owner is in front.
  SetForegroundWindow(owner);
  const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY;
  const UINT picked = static_cast<UINT>(TrackPopupMenu(menu, flags, at.x, at.y, 0, owner, nullptr));
  PostMessageW(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (picked == kCommandShow) return TTrayCommand::Show;
  if (picked == kCommandQuit) return TTrayCommand::Quit;
  return TTrayCommand::None;
}
