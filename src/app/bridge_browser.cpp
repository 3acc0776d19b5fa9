#include "app/bridge_browser.h"

#include "app/bridge_browser_platform.h"
#include "base/files.h"

bool IsBridgeAddress(const std::string& url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (url.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t i = kPrefix.size();
  const size_t digits = i;
  while (i < url.size() && url[i] >= '0' && url[i] <= '9') ++i;
  if (i == digits || i - digits > 5 || i >= url.size() || url[i] != '/') return false;
  // Nothing the shell or a command line would read as a separator or a quote.
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\' || c == '^' || c == '`') return false;
  }
  return true;
}

TBrowserStart ChooseBrowserStart(const std::string& url, const std::vector<std::string>& programFolders,
                                 const std::function<bool(const std::string&)>& fileExists) {
  TBrowserStart start;
  start.url = url;
  for (std::string folder : programFolders) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.empty()) continue;
    const std::string edge = folder + "\\Microsoft\\Edge\\Application\\msedge.exe";
    if (!fileExists(edge)) continue;
    start.appWindow = true;
    start.program = edge;
    start.arguments = {edge, "--app=" + url};
    return start;
  }
  return start;
}

Status OpenBridgeAddress(const std::string& url, const std::string& urlFile) {
  if (!IsBridgeAddress(url)) return MakeError("Open the page: not a page bridge address: " + url);
  if (!urlFile.empty()) {
    Status written = WriteFileAtomic(urlFile, url);
    if (!written) return MakeError("Open the page: cannot write the address to " + urlFile + ": " + written.error());
    return {};
  }
  const std::vector<std::string> folders = {BrowserEnvironmentValue("ProgramFiles(x86)"),
                                            BrowserEnvironmentValue("ProgramFiles")};
  const TBrowserStart start = ChooseBrowserStart(url, folders, [](const std::string& path) { return FileExists(path); });
  Status started = StartBrowser(start);
  if (started || !start.appWindow) return started;
  // Edge is there but did not start: the default browser still shows the page.
  TBrowserStart shell;
  shell.url = url;
  return StartBrowser(shell);
}

Status OpenBridgeInBrowser(const std::string& url) {
  return OpenBridgeAddress(url, BrowserEnvironmentValue("AGENT_BRIDGE_URL_FILE"));
}
