// Where the embedded web view may go: the agent page's own address, and the
// rule for every other address the page tries to open (a link, a script
// navigation, a redirect). Portable; used on the main thread by the web view
// host when a navigation starts.
#pragma once

#include <string>
#include <string_view>

// The agent page as a file address: "file:///" + the program folder with
// forward slashes + "/agent/agent.htm" ("file://server/share/..." for a folder
// on a network share), with characters that would change the address's
// meaning (space, '#', '%', '?', non-ASCII bytes) percent-encoded.
// `pageFile` names another page of the agent folder ("settings.htm").
std::string AgentPageAddress(std::string_view programFolder, std::string_view pageFile = "agent.htm");
// Any file's address, encoded the same way.
std::string FileAddress(std::string_view path);

enum class TNavigationAction {
  kAllow,          // the agent page itself (a reload, another query or fragment)
  kOpenInBrowser,  // cancelled here, handed to the default browser
  kBlock,          // cancelled and dropped
};

// The page of this program's own folder stays in the view. A web or mail
// address goes to the default browser. Anything else is dropped: a local
// file could be a program the shell would run, and a copy of the page
// elsewhere (another folder, a share, a web site) must not get the page's
// channel to the native side.
// A view showing another page of the agent folder passes its `pageFile`.
TNavigationAction DecideNavigation(std::string_view address, std::string_view programFolder,
                                   std::string_view pageFile = "agent.htm");
