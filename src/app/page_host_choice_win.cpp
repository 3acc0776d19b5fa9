#include "app/page_host_choice.h"

#include <utility>

#include "app/settings_store.h"
#include "app/webview_page_host.h"
#include "base/log.h"

TWindowPageHost MakeWindowPageHost(WindowHandle window, TSettingsStore& settings, const std::string& programFolder) {
  TWebViewSetup setup;
  const double zoom = settings.HasDocument() ? settings.Document()["chatZoom"].AsDouble(1.0) : 1.0;
  setup.zoomFactor = zoom > 0 ? zoom : 1.0;
  setup.onFailed = [](const std::string& error) { LogError("The page viewer did not start: " + error); };
  auto view = CreateWebViewPageHost(reinterpret_cast<void*>(window), programFolder, std::move(setup));
  if (view) return {std::move(*view), /*inWindow=*/true};
  LogInfo("No page viewer: " + view.error());
  // The loopback bridge comes with its own files; until they are part of the
  // build there is no host outside the window either.
  return {};
}

void ShowPageInBrowser(TPageHost& host) { (void)host; }
