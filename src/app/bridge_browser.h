// Showing the page bridge's address to the user when there is no embedded web
// view: Edge in app mode when it is installed (a window of its own without
// tabs or address bar), else the default browser through the shell.
//
// Test hook: when the environment variable AGENT_BRIDGE_URL_FILE names a file,
// the address is written to that file (atomically, the address alone) and no
// browser is started. The browser tests run the program with it set and open
// the address in their own browser.
//
// Threads: the main thread (it may start a process or call the shell).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

// Only loopback addresses of the bridge (http://127.0.0.1:<port>/...) are
// opened: the address goes to the shell, which would run anything else.
Status OpenBridgeInBrowser(const std::string& url);

// OpenBridgeInBrowser with the test hook's file given (empty: no hook).
Status OpenBridgeAddress(const std::string& url, const std::string& urlFile);

bool IsBridgeAddress(const std::string& url);

// How the address is opened on Windows.
struct TBrowserStart {
  bool appWindow = false;  // Edge in app mode: `program` with `arguments`
  std::string program;
  std::vector<std::string> arguments;  // arguments[0] is the program
  std::string url;                     // for the shell when !appWindow
};

// Edge's msedge.exe under the first of `programFolders` (the Program Files
// folders, x86 first) that has it, else the shell. `fileExists` is asked about
// each candidate path.
TBrowserStart ChooseBrowserStart(const std::string& url, const std::vector<std::string>& programFolders,
                                 const std::function<bool(const std::string&)>& fileExists);
