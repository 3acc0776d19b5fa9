#include "app/splash.h"

#include <algorithm>

#include "app/picture_resource.h"
#include "app/splash_timing.h"
#include "base/log.h"
#include "base/win_include.h"

struct TSplash::Impl {
  HWND window = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  POINT position{};
  SIZE size{};
  TSplashTiming timing;

  ~Impl() { Destroy(); }

  // Puts the picture on screen at `opacity` (the constant alpha over the per-pixel one).
  void Present(int opacity) {
    HDC screen = GetDC(nullptr);
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(opacity), AC_SRC_ALPHA};
    UpdateLayeredWindow(window, screen, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
  }

  void Destroy() {
    if (window) {
      KillTimer(window, 1);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      DestroyWindow(window);
      window = nullptr;
    }
    if (memory) {
      if (oldBitmap) SelectObject(memory, oldBitmap);
      DeleteDC(memory);
      memory = nullptr;
    }
    if (bitmap) {
      DeleteObject(bitmap);
      bitmap = nullptr;
    }
  }
};

namespace {

constexpr wchar_t kClassName[] = L"QuavelSplash";
constexpr UINT_PTR kSafetyTimer = 1;

int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kSafetyTimer) {
    auto* splash = reinterpret_cast<TSplash*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Nothing may leave a window procedure.
    try {
      if (splash) splash->Tick();
    } catch (...) {
    }
    return 0;
  }
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

TSplash::TSplash() : impl_(std::make_unique<Impl>()) {}
TSplash::~TSplash() = default;

bool TSplash::Showing() const { return impl_->window != nullptr; }

void TSplash::Tick() {
  Impl& s = *impl_;
  if (!s.window) return;
  const int64_t now = NowMs();
  if (s.timing.SafetyDue(now)) {
    Close();
    return;
  }
  if (s.timing.Phase() == TSplashPhase::Holding && s.timing.HoldRemaining(now) > 0) return;
  if (s.timing.Phase() != TSplashPhase::Fading) return;
  s.Present(s.timing.FadeStep());
  if (s.timing.Phase() == TSplashPhase::Gone) s.Destroy();
}

bool TSplash::Show() {
  if (impl_->window) return true;
  auto bytes = ReadDataResource(nullptr, "SPLASH");
  if (!bytes) {
    LogWarning("No splash: " + bytes.error());
    return false;
  }
  auto picture = DecodePicture(*bytes);
  if (!picture) {
    LogWarning("No splash: " + picture.error());
    return false;
  }
  PremultiplyAlpha(picture->View());

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = SplashProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  Impl& s = *impl_;
  s.size = {picture->width, picture->height};
  s.position = {(GetSystemMetrics(SM_CXSCREEN) - picture->width) / 2,
                (GetSystemMetrics(SM_CYSCREEN) - picture->height) / 2};

  // A 32-bit top-down DIB section holding the premultiplied picture.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture->width;
  info.bmiHeader.biHeight = -picture->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  s.bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!s.bitmap || !bits) {
    s.Destroy();
    return false;
  }
  std::copy(picture->bytes.begin(), picture->bytes.end(), static_cast<uint8_t*>(bits));
  s.memory = CreateCompatibleDC(nullptr);
  if (!s.memory) {
    s.Destroy();
    return false;
  }
  s.oldBitmap = SelectObject(s.memory, s.bitmap);

  s.window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName, L"",
                             WS_POPUP, s.position.x, s.position.y, s.size.cx, s.size.cy, nullptr, nullptr, instance,
                             nullptr);
  if (!s.window) {
    s.Destroy();
    return false;
  }
  SetWindowLongPtrW(s.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  s.Present(255);
  ShowWindow(s.window, SW_SHOWNOACTIVATE);
  s.timing.Shown(NowMs());
  SetTimer(s.window, kSafetyTimer, TSplashTiming::kTickMs, nullptr);
  return true;
}

void TSplash::Close() {
  Impl& s = *impl_;
  if (!s.window || !s.timing.BeginClose()) return;
  Tick();
}
