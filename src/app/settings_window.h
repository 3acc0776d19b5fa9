// The settings window where the embedded web view exists: a window of its
// own, caption "Setting", client area 900 x 600 (also its smallest), centred
// on the screen, with only the system menu's close box, showing settings.htm
// in a web view of its own. Closing hides it; it lives until the program ends.
//
// Windows build only. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/page_host.h"
#include "base/result.h"
#include "screen/window_handle.h"

class TSettingsWindow {
 public:
  // Made hidden. `onClose` runs when the user closes the window (it is hidden first).
  static Result<std::unique_ptr<TSettingsWindow>> Create(const std::string& programFolder, double zoomFactor,
                                                         std::function<void()> onClose);
  ~TSettingsWindow();
  TSettingsWindow(const TSettingsWindow&) = delete;
  TSettingsWindow& operator=(const TSettingsWindow&) = delete;

  TPageHost& Host() { return *host_; }
  WindowHandle Handle() const { return window_; }
  // Shows it and brings it forward.
  void Show();
  void Hide();

  struct Impl;

 private:
  TSettingsWindow() = default;
  WindowHandle window_ = kNoWindow;
  std::unique_ptr<TPageHost> host_;
  std::function<void()> onClose_;
  friend struct Impl;
};

// The folder dialog: the chosen folder, or "" when cancelled. `start` is the
// folder it opens at ("" for the system's choice).
std::string ChooseFolderDialog(WindowHandle owner, const std::string& start);
