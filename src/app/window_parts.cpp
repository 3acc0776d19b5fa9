#include "app/window_parts.h"

#include "app/main_page.h"

std::unique_ptr<TWindowPage> MakeWindowPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window,
                                            const std::string& agentFolder) {
  return std::make_unique<TPageSide<TMainPage>>(host, settings, window, agentFolder);
}
