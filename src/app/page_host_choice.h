// Which page host the main window shows its page with: the embedded web view
// when it can be made, otherwise the loopback bridge, whose page opens in the
// default browser. Windows build only; main thread.
#pragma once

#include <memory>
#include <string>

#include "app/page_host.h"
#include "screen/window_handle.h"

class TSettingsStore;

struct TWindowPageHost {
  std::unique_ptr<TPageHost> host;  // null when neither host could be made
  bool inWindow = false;            // the page shows inside the window (the web view)
};

// `window` is the main window: the web view's parent, whose client area it
// fills and follows.
TWindowPageHost MakeWindowPageHost(WindowHandle window, TSettingsStore& settings, const std::string& programFolder);

// For a host outside the window, once it is open: its page in the browser.
// With `onlyWhenGone`, only when no page is connected any more (the user
// closed the tab and asks for the window again).
void ShowPageInBrowser(TPageHost& host, bool onlyWhenGone = false);
