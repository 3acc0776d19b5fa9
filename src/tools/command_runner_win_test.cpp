#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"
#include "tools/command_runner.h"

// An app-execution alias wins over the System32 file of the same name only
// when both exist; names with a path are never looked up.
TEST(ResolveAppAlias, FindsAnAliasThatShadowsASystemProgram) {
  ScratchFolder local;
  const std::string aliases = JoinPath(JoinPath(local.path(), "Microsoft"), "WindowsApps");
  ASSERT_TRUE(MakeFolders(aliases).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(aliases, "cmd.exe"), "alias").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(aliases, "only-here.exe"), "alias").ok());
  wchar_t saved[4096] = {};
  const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 4096);
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", Utf8ToWide(local.path()).c_str()));
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"cmd.exe", JoinPath(aliases, "cmd.exe")},
      {"only-here.exe", ""},
      {"notepad.exe", ""},
      {"C:\\Windows\\System32\\cmd.exe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveAppAlias(c.name), c.expected);
  }
  SetEnvironmentVariableW(L"LOCALAPPDATA", had ? saved : nullptr);
}
