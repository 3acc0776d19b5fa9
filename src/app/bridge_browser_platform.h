// The platform half of bridge_browser.h: the environment, and starting a
// browser (Win32 in bridge_browser_win.cpp; the native build starts none).
#pragma once

#include <string>

#include "app/bridge_browser.h"

// The value of an environment variable; empty when it is not set.
std::string BrowserEnvironmentValue(const std::string& name);
Status StartBrowser(const TBrowserStart& start);
