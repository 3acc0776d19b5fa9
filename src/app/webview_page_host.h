// The embedded web view as the page host: the browser control the system
// provides, loaded from the loader library beside the program, showing the
// agent page from the program's folder. Where it cannot start (no loader, no
// runtime), the factory says why and the window uses the loopback bridge.
//
// Windows build only. Main thread only: the factory, every member of the host
// and every event (the control calls back from the main thread's message
// loop, which must keep running).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/page_host.h"
#include "base/result.h"

struct TWebViewSetup {
  // The stored zoom factor ("chatZoom"), applied when the view is made.
  double zoomFactor = 1.0;
  // The browser failed to start after the factory had returned: the page
  // will not show and the host stays without a view. Called once, on the
  // main thread, after the error has been shown in a message box.
  std::function<void(const std::string& error)> onFailed;
  // The message box of that failure (shown once per run). Off only in tests,
  // where nobody would close it.
  bool showErrorBox = true;
  // The page of the agent folder the view shows (the settings window shows "settings.htm").
  std::string pageFile = "agent.htm";
  // Opens a web or mail address the page tried to go to, outside the view.
  // Empty: the default browser, through the shell on a thread of its own.
  std::function<void(const std::string& address)> openExternal;
};

// Loads `programFolder`\win64\WebView2Loader.dll and starts making the view
// inside `parentWindow` (an HWND), filling its client area and following its
// size. Returns at once: the browser starts in the background, and the page
// loads once Open() has been called and the view exists.
// Fails, with a text naming what is missing, when the loader is missing or
// unusable or no browser runtime is installed.
Result<std::unique_ptr<TPageHost>> CreateWebViewPageHost(void* parentWindow, const std::string& programFolder,
                                                         TWebViewSetup setup = {});
