#include "app/bridge_browser.h"

#include <gtest/gtest.h>

#include <set>

#include "base/files.h"
#include "base/scratch_folder.h"

TEST(BridgeBrowser, EdgeInAppModeWhenPresentElseTheShell) {
  const std::string url = "http://127.0.0.1:5000/abc/agent/agent.htm";
  const std::string x86 = "C:\\Program Files (x86)";
  const std::string x64 = "C:\\Program Files";
  const std::string x86Edge = x86 + "\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string x64Edge = x64 + "\\Microsoft\\Edge\\Application\\msedge.exe";
  const struct {
    const char* name;
    std::vector<std::string> folders;
    std::set<std::string> present;
    std::string program;  // empty: the shell
  } cases[] = {
      {"both: x86 first", {x86, x64}, {x86Edge, x64Edge}, x86Edge},
      {"only under Program Files", {x86, x64}, {x64Edge}, x64Edge},
      {"folder with a trailing backslash", {x86 + "\\", x64}, {x86Edge}, x86Edge},
      {"unset folders are skipped", {"", x64}, {x64Edge}, x64Edge},
      {"no Edge", {x86, x64}, {}, ""},
      {"no folders", {}, {x86Edge}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBrowserStart start =
        ChooseBrowserStart(url, c.folders, [&](const std::string& path) { return c.present.count(path) > 0; });
    EXPECT_EQ(start.appWindow, !c.program.empty());
    EXPECT_EQ(start.program, c.program);
    EXPECT_EQ(start.url, url);
    if (!c.program.empty()) {
      EXPECT_EQ(start.arguments, (std::vector<std::string>{c.program, "--app=" + url}));
    }
  }
}

TEST(BridgeBrowser, OnlyBridgeAddressesAreOpenedAndTheHookGetsTheAddress) {
  ScratchFolder scratch;
  const std::string file = JoinPath(scratch.path(), "url.txt");
  const std::string refused[] = {
      "",
      "file:///C:/Windows/System32/calc.exe",
      "http://evil.example/",
      "https://127.0.0.1:5000/x",
      "http://127.0.0.1/x",           // no port
      "http://127.0.0.1:5000",        // no path
      "http://127.0.0.1:5000@evil.example/x",
      "http://127.0.0.1:5000/x y",    // a space splits a command line
      "http://127.0.0.1:5000/x\"&calc",
      "http://127.0.0.1:5000/x\ncalc",
  };
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(IsBridgeAddress(url));
    EXPECT_FALSE(OpenBridgeAddress(url, file).ok());
    EXPECT_FALSE(FileExists(file));
  }
  const std::string url = "http://127.0.0.1:51234/0123abcd/agent/agent.htm";
  ASSERT_TRUE(OpenBridgeAddress(url, file).ok());
  Result<std::string> written = ReadFileBytes(file);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, url);

  const Status unwritable = OpenBridgeAddress(url, JoinPath(JoinPath(scratch.path(), "missing"), "url.txt"));
  ASSERT_FALSE(unwritable.ok());
  EXPECT_NE(unwritable.error().find("missing"), std::string::npos) << unwritable.error();
}
