#include "app/bridge_browser.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"

// The browser tests' hook: with AGENT_BRIDGE_URL_FILE set (here a name beyond
// ASCII), the address lands in that file and no browser starts.
TEST(BridgeBrowserWin, TheEnvironmentHookTakesTheAddress) {
  ScratchFolder scratch;
  const std::string file = JoinPath(scratch.path(), "adresse-\xC3\xBC.txt");
  ASSERT_TRUE(SetEnvironmentVariableW(L"AGENT_BRIDGE_URL_FILE", Utf8ToWide(file).c_str()));
  const std::string url = "http://127.0.0.1:40000/feed/agent/agent.htm";
  const Status opened = OpenBridgeInBrowser(url);
  SetEnvironmentVariableW(L"AGENT_BRIDGE_URL_FILE", nullptr);
  ASSERT_TRUE(opened.ok()) << opened.error();
  Result<std::string> written = ReadFileBytes(file);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, url);
}
