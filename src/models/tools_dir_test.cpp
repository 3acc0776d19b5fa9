#include "models/tools_dir.h"

#include <gtest/gtest.h>

#include "base/files.h"

TEST(ToolsDir, TheProcessorKindPicksTheFolder) {
  const std::string sep(1, PathSeparator());
  const auto armExists = [](const std::string& path) { return path.find("winarm64") != std::string::npos; };
  const auto nothingExists = [](const std::string&) { return false; };
  struct Case {
    const char* name;
    bool arm64;
    bool armFolder;
    std::string expected;
  } cases[] = {
      {"x64 ignores an ARM64 folder beside it", false, true, JoinPath("prog", "win64") + sep},
      {"ARM64 with its folder", true, true, JoinPath("prog", "winarm64") + sep},
      {"ARM64 without its folder falls back to x64", true, false, JoinPath("prog", "win64") + sep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolsDirFor("prog", c.arm64, c.armFolder ? std::function<bool(const std::string&)>(armExists)
                                                        : std::function<bool(const std::string&)>(nothingExists)),
              c.expected);
  }
  EXPECT_EQ(Tools32DirFor("prog"), JoinPath("prog", "win32") + sep);
  EXPECT_NE(Tools32DirFor("prog"), ToolsDirFor("prog", false, nothingExists));
}
