#include "app/page_navigation.h"

#include <gtest/gtest.h>

namespace {

constexpr char kFolder[] = "C:\\Program Files\\Quavel";

struct NavigationCase {
  const char* address;
  TNavigationAction expected;
};

TEST(PageNavigation, KeepsOnlyThisFoldersPageAndSendsWebAddressesToTheBrowser) {
  const NavigationCase cases[] = {
      // The page itself, as the view reports it back.
      {"file:///C:/Program%20Files/Quavel/agent/agent.htm", TNavigationAction::kAllow},
      {"file:///C:/Program%20Files/Quavel/agent/agent.htm?reload=1", TNavigationAction::kAllow},
      {"file:///C:/Program%20Files/Quavel/agent/agent.htm#chat", TNavigationAction::kAllow},
      {"FILE:///c:/program files/QUAVEL/Agent/Agent.HTM", TNavigationAction::kAllow},
      {"file:///C:\\Program Files\\Quavel\\agent/agent.htm", TNavigationAction::kAllow},
      // Web and mail addresses open outside; a web page with the page's name does not get in.
      {"https://example.com/", TNavigationAction::kOpenInBrowser},
      {"HTTP://example.com/a?b#c", TNavigationAction::kOpenInBrowser},
      {"https://example.com/agent/agent.htm", TNavigationAction::kOpenInBrowser},
      {"mailto:someone@example.com", TNavigationAction::kOpenInBrowser},
      // A copy of the page elsewhere, on a share, or inside another name.
      {"file:///C:/Users/me/Downloads/agent/agent.htm", TNavigationAction::kBlock},
      {"file://server/share/agent/agent.htm", TNavigationAction::kBlock},
      {"file:///C:/Program%20Files/Quavel/agent/agent.htm.exe", TNavigationAction::kBlock},
      {"file:///C:/Program%20Files/Quavel/other/agent/agent.htm", TNavigationAction::kBlock},
      // Local programs, scripts, data and other schemes are never handed to the shell.
      {"file:///C:/Windows/System32/calc.exe", TNavigationAction::kBlock},
      {"javascript:alert(1)", TNavigationAction::kBlock},
      {"data:text/html,<b>x</b>", TNavigationAction::kBlock},
      {"about:blank", TNavigationAction::kBlock},
      {"ms-settings:privacy", TNavigationAction::kBlock},
      {"", TNavigationAction::kBlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DecideNavigation(c.address, kFolder), c.expected);
  }
}

// The settings window's view keeps its own page and no other, the chat page included.
TEST(PageNavigation, ASecondViewKeepsOnlyItsOwnPage) {
  const NavigationCase cases[] = {
      {"file:///C:/Program%20Files/Quavel/agent/settings.htm", TNavigationAction::kAllow},
      {"file:///C:/Program%20Files/Quavel/agent/agent.htm", TNavigationAction::kBlock},
      {"https://example.com/", TNavigationAction::kOpenInBrowser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(DecideNavigation(c.address, kFolder, "settings.htm"), c.expected);
  }
  EXPECT_EQ(AgentPageAddress("C:\\Quavel", "settings.htm"), "file:///C:/Quavel/agent/settings.htm");
}

TEST(PageNavigation, ThePageAddressOfAnyFolderIsAllowedBackIn) {
  const struct {
    const char* folder;
    const char* address;
  } cases[] = {
      {"C:\\Quavel", "file:///C:/Quavel/agent/agent.htm"},
      {"C:\\Quavel\\", "file:///C:/Quavel/agent/agent.htm"},
      {"C:\\Program Files\\Quavel", "file:///C:/Program%20Files/Quavel/agent/agent.htm"},
      // Characters that would end the path or start an escape are encoded.
      {"D:\\a#b%c?d", "file:///D:/a%23b%25c%3Fd/agent/agent.htm"},
      {"C:\\Users\\Zo\xC3\xAB", "file:///C:/Users/Zo%C3%AB/agent/agent.htm"},
      {"\\\\server\\apps\\Quavel", "file://server/apps/Quavel/agent/agent.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(AgentPageAddress(c.folder), c.address);
    EXPECT_EQ(DecideNavigation(AgentPageAddress(c.folder), c.folder), TNavigationAction::kAllow);
  }
  EXPECT_EQ(FileAddress("C:\\Temp\\a b.htm"), "file:///C:/Temp/a%20b.htm");
  // Without a folder nothing is the page; on a share, only that share's.
  EXPECT_EQ(DecideNavigation("file:///agent/agent.htm", ""), TNavigationAction::kBlock);
  EXPECT_EQ(DecideNavigation("file://other/apps/Quavel/agent/agent.htm", "\\\\server\\apps\\Quavel"),
            TNavigationAction::kBlock);
  EXPECT_EQ(DecideNavigation("file:///server/apps/Quavel/agent/agent.htm", "\\\\server\\apps\\Quavel"),
            TNavigationAction::kBlock);
}

}  // namespace
