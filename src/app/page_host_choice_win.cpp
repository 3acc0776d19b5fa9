#include "app/page_host_choice.h"

// The hosts themselves (the web view and the loopback bridge) come with their
// own files; until they are part of the build there is no host, and the window
// says so in its client area.
TWindowPageHost MakeWindowPageHost(WindowHandle window, TSettingsStore& settings, const std::string& programFolder) {
  (void)window;
  (void)settings;
  (void)programFolder;
  return {};
}

void ShowPageInBrowser(TPageHost& host) { (void)host; }
