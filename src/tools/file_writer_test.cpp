/*
 * Tests WriteTextFile's folder creation, its whole-file replacement and the text of its folder
 * error, then FreeFileName's numbering against files and a folder prepared in a scratch folder.
 */
#include "tools/file_writer.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"

TEST(WriteTextFile, CreatesMissingFoldersAndReplacesWholeFiles) {
  ScratchFolder scratch;
  const std::string deep = JoinPath(JoinPath(JoinPath(JoinPath(scratch.path(), "a"), "b"), "c"), "notes.txt");
  ASSERT_TRUE(WriteTextFile(deep, "first, longer text").ok());
  // The second text is shorter than the first, so a leftover tail would show if the file were
  // overwritten in place instead of replaced.
  ASSERT_TRUE(WriteTextFile(deep, "second").ok());
  EXPECT_EQ(ReadFileBytes(deep).value_or("?"), "second");

  // A file where a folder must go cannot be made into one.
  const std::string blocker = JoinPath(scratch.path(), "blocker");
  ASSERT_TRUE(WriteTextFile(blocker, "x").ok());
  const Status blocked = WriteTextFile(JoinPath(JoinPath(blocker, "inner"), "f.txt"), "y");
  ASSERT_FALSE(blocked.ok());
  std::string folder = JoinPath(blocker, "inner");
  // The expected message names the folder with its trailing separator, as FolderPart returns it.
  folder += PathSeparator();
  EXPECT_EQ(blocked.error(), "could not create the folder " + folder);
}

TEST(FreeFileName, FindsTheFirstFreeNumberedName) {
  ScratchFolder scratch;
  const auto at = [&](const std::string& name) { return JoinPath(scratch.path(), name); };
  for (const char* name : {"notes.txt", "notes (2).txt", "report", "archive.tar.gz"}) {
    ASSERT_TRUE(WriteTextFile(at(name), "x").ok());
  }
  // A folder named "photos (2)" takes that name as a file would, so "photos" must get "(3)".
  ASSERT_TRUE(MakeFolders(at("photos (2)")).ok());
  ASSERT_TRUE(WriteTextFile(at("photos"), "x").ok());
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {at("fresh.txt"), at("fresh.txt")},
      {at("notes.txt"), at("notes (3).txt")},
      {at("report"), at("report (2)")},
      {at("archive.tar.gz"), at("archive.tar (2).gz")},
      {at("photos"), at("photos (3)")},  // a folder takes a name too
      {"", ""},
  };
  // "archive.tar.gz" splits at its last dot, so the number lands before ".gz"; a name with no dot,
  // like "report", gets the number at its end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FreeFileName(c.path), c.expected);
  }
}
