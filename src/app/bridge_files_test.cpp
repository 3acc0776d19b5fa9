#include "app/bridge_files.h"

#include <gtest/gtest.h>

TEST(BridgeFiles, OnlyPlainRelativeNamesAreLookedUp) {
  const struct {
    const char* name;
    bool servable;
  } cases[] = {
      {"agent.htm", true},
      {"img/logo.svg", true},
      {"console.js", true},  // a device name only as the whole stem
      {"com10.js", true},
      {"", false},
      {"..", false},
      {"../agent.htm", false},
      {"img/../../x.txt", false},
      {"./agent.htm", false},
      {".git/config", false},
      {"img/.hidden.png", false},
      {"/etc/passwd", false},
      {"img//logo.svg", false},
      {"img/", false},
      {"img\\logo.svg", false},
      {"C:/x.txt", false},
      {"agent.htm:stream", false},  // a Windows data stream
      {"agent.htm.", false},        // Windows drops the dot: another name than checked
      {"agent.htm ", false},
      {"con", false},
      {"img/CON.txt", false},
      {"nul.js", false},
      {"com1.css", false},
      {"LPT9.txt", false},
      {"a*b.js", false},
      {"a?b.js", false},
      {"tab\there.js", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsServableName(c.name), c.servable);
  }
}

TEST(BridgeFiles, TypesFollowTheExtensionAndUnknownOnesAreNotServed) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"agent.HTM", "text/html; charset=utf-8"},
      {"config.json", ""},  // the settings, with the keys
      {"chat/2024-05-06.json", ""},
      {"chats.index", ""},
      {"Notepad.Skill", ""},
      {"a/b.woff2", "font/woff2"},
      {"x.png", "image/png"},
      {"x.jpg", "image/jpeg"},
      {"favicon.ico", "image/x-icon"},
      {"icon.svg", "image/svg+xml"},
      {"notes.txt", ""},
      {"tool.exe", ""},
      {"README", ""},
      {"dir.js/file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BridgeContentType(c.name), c.type);
  }
}
