// The main window's icon in the notification area, with its menu ("Show",
// a separator, "Quit"). Shown while the window is hidden to the tray. Windows
// build only; main thread.
#pragma once

#include <string>

#include "screen/window_handle.h"

enum class TTrayCommand { None, Show, Quit };

class TTrayIcon {
 public:
  TTrayIcon() = default;
  ~TTrayIcon();
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Prepares the icon (the program's icon resource) for `owner`, which gets
  // `callbackMessage` for clicks. Nothing shows yet.
  void Create(WindowHandle owner, unsigned callbackMessage, const std::string& tip);
  void Show();
  void Hide();
  bool Visible() const { return visible_; }
  // After the shell restarted (the "TaskbarCreated" message): adds it again when shown.
  void Restore();
  // The menu at the cursor; returns the command picked.
  TTrayCommand RunMenu();
  // What a callback message's lparam means: a click shows the window, a
  // right click opens the menu.
  static bool IsClick(intptr_t lparam);
  static bool IsMenuRequest(intptr_t lparam);

 private:
  bool Add();

  WindowHandle owner_ = kNoWindow;
  unsigned callbackMessage_ = 0;
  void* icon_ = nullptr;  // HICON, shared resource
  std::wstring tip_;
  bool visible_ = false;
};
