/*
 * Picks the main window's page host. It first tries the embedded web view with the zoom stored in
 * settings. When the web view cannot be made, it falls back to a loopback bridge serving the page
 * files from the program's "agent" folder. ShowPageInBrowser acts only on a bridge host and opens
 * its address in the default browser.
 */
#include "app/page_host_choice.h"

#include <utility>

#include "app/bridge_browser.h"
#include "app/bridge_page_host.h"
#include "app/settings_store.h"
#include "app/webview_page_host.h"
#include "base/files.h"
#include "base/log.h"

TWindowPageHost MakeWindowPageHost(WindowHandle window, TSettingsStore& settings, const std::string& programFolder) {
  TWebViewSetup setup;
  // Without a settings document, or without "chatZoom", the zoom starts at 1.0.
  const double zoom = settings.HasDocument() ? settings.Document()["chatZoom"].AsDouble(1.0) : 1.0;
  // A stored zoom of 0 or less would break the view's scale, so it falls back to 1.0. For example,
  // a stored 0 gives 1.0 and a stored 1.25 is kept.
  setup.zoomFactor = zoom > 0 ? zoom : 1.0;
  setup.onFailed = [](const std::string& error) { LogError("The page viewer did not start: " + error); };
  auto view = CreateWebViewPageHost(reinterpret_cast<void*>(window), programFolder, std::move(setup));
  if (view) return {std::move(*view), /*inWindow=*/true};
  LogInfo("No page viewer (" + view.error() + "): the page is served to the browser");
  return {std::make_unique<TBridgePageHost>(JoinPath(programFolder, "agent")), /*inWindow=*/false};
}

void ShowPageInBrowser(TPageHost& host, bool onlyWhenGone) {
  // A web view host is not a bridge, so the cast gives null and there is nothing to open.
  auto* bridge = dynamic_cast<TBridgePageHost*>(&host);
  // An empty Url means the bridge has no address to show yet.
  if (!bridge || bridge->Url().empty()) return;
  // With onlyWhenGone, a tab that is still connected is left alone rather than opened a second
  // time.
  if (onlyWhenGone && bridge->PageConnected()) return;
  if (Status opened = OpenBridgeInBrowser(bridge->Url()); !opened) {
    LogError("The page could not be opened in the browser: " + opened.error());
  }
}
