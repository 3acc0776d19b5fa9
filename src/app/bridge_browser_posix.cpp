// The native build has no desktop browser to start: it serves the page for
// tests, which use the address hook.
#include <cstdlib>

#include "app/bridge_browser_platform.h"

std::string BrowserEnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

Status StartBrowser(const TBrowserStart& start) {
  return MakeError("Open the page: this build starts no browser (" + start.url + ")");
}
