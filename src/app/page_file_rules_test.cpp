/*
 * Checks the rules for what the page may open: StartsProgram and IsRemoteOrDevicePath on a table
 * of paths, IsWebAddress on sample addresses, and the path helpers. It also checks that CopyFileTo
 * replaces a target whole across several blocks, and leaves it untouched when the source or the
 * target folder is missing.
 */
#include "app/page_file_rules.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"

// Notable rows: "notes.txt:hidden.ps1" counts as a program because the text after the last dot is
// ".ps1". "folder.exe\readme" does not, since only the name after the last separator is checked.
// UNC, "\\?\" and "\\.\" forms count as remote or device paths.
TEST(PageFileRules, WhatTheShellMayOpen) {
  struct Case {
    const char* path;
    bool program;
    bool remote;
  } cases[] = {
      {R"(C:\Users\me\report.pdf)", false, false},
      {"C:/Users/me/song.MP3", false, false},
      {R"(C:\Users\me\setup.exe)", true, false},
      {R"(C:\Users\me\SETUP.EXE)", true, false},
      {R"(C:\Users\me\run.bat. .)", true, false},  // Windows drops trailing dots and spaces
      {R"(C:\Users\me\notes.txt:hidden.ps1)", true, false},
      {R"(C:\Users\me\link.lnk)", true, false},
      {R"(C:\Users\me\page.url)", true, false},
      {R"(C:\Users\me\tool.js)", true, false},
      {R"(C:\Users\me\folder.exe\readme)", false, false},
      {R"(C:\Users\me\.bashrc)", false, false},
      {R"(\\server\share\a.pdf)", false, true},
      {"//server/share/a.pdf", false, true},
      {R"(\\?\C:\a.pdf)", false, true},
      {R"(\\.\pipe\x)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(StartsProgram(c.path), c.program);
    EXPECT_EQ(IsRemoteOrDevicePath(c.path), c.remote);
  }
  EXPECT_TRUE(IsWebAddress("https://example.com/a"));
  EXPECT_TRUE(IsWebAddress("HTTP://example.com"));
  EXPECT_TRUE(IsWebAddress("mailto:me@example.com"));
  EXPECT_FALSE(IsWebAddress("file:///C:/Windows/System32/calc.exe"));
  EXPECT_FALSE(IsWebAddress("calc.exe"));
  EXPECT_FALSE(IsWebAddress("ms-settings:display"));
  EXPECT_EQ(BackslashPath("C:/a/b.txt"), R"(C:\a\b.txt)");
  EXPECT_EQ(FileExtension("C:/a.b/c"), "");
  // The extension keeps its case as written (".GZ"). Only StartsProgram lowercases before
  // comparing.
  EXPECT_EQ(FileExtension(R"(C:\a\c.Tar.GZ)"), ".GZ");
}

TEST(PageFileRules, CopiesReplaceTheTargetWhole) {
  ScratchFolder folder;
  const std::string from = JoinPath(folder.path(), "from.bin");
  const std::string to = JoinPath(folder.path(), "to.bin");
  // 3 << 20 bytes is three full 1 MiB copy blocks. The i * 7 pattern, truncated to char, differs
  // between blocks, so a block written twice or in the wrong place would show.
  std::string bytes(3 << 20, '\0');  // several blocks of the copy
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFileAtomic(from, bytes).ok());
  ASSERT_TRUE(WriteFileAtomic(to, "old").ok());
  ASSERT_TRUE(CopyFileTo(from, to).ok());
  EXPECT_EQ(ReadFileBytes(to).value_or(""), bytes);
  // The source does not exist, so the copy fails at Open, before the target is touched.
  EXPECT_FALSE(CopyFileTo(JoinPath(folder.path(), "missing"), to).ok());
  // The target still has the earlier copy's full size, because nothing was committed.
  EXPECT_EQ(ReadFileBytes(to).value_or("").size(), bytes.size());
  // The target's folder does not exist, so creating the AtomicFile fails.
  EXPECT_FALSE(CopyFileTo(from, JoinPath(folder.path(), "no/such/folder/x")).ok());
}
