#include "base/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch_folder.h"

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  auto entries = ListFolder(folder);
  EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error());
  if (entries.ok()) {
    for (const auto& entry : *entries) names.push_back(entry.name);
  }
  return names;
}

std::string ReadOrError(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  return bytes.ok() ? *bytes : "<error: " + bytes.error() + ">";
}

class AtomicWrite : public ::testing::Test {
 protected:
  void TearDown() override { SetAtomicWriteHookForTesting(nullptr); }
  ScratchFolder scratch_;
};

TEST_F(AtomicWrite, CreatesAndReplacesWholeFilesAndLeavesNoTemporaryFile) {
  const std::string path = JoinPath(scratch_.path(), "Grüße 日本.txt");
  const std::string binary("a\0b\r\n\xFF", 6);
  for (const std::string& content : {std::string("first, longer content"), binary, std::string("")}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(WriteFileAtomic(path, content).ok());
    EXPECT_EQ(ReadOrError(path), content);
    EXPECT_EQ(Names(scratch_.path()), std::vector<std::string>{"Grüße 日本.txt"});
  }
}

TEST_F(AtomicWrite, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string path = JoinPath(scratch_.path(), "settings.json");
  ASSERT_TRUE(WriteFileAtomic(path, "old").ok());
  SetAtomicWriteHookForTesting([](std::string_view point) -> Status {
    if (point == "flushed") return MakeError("disk full (simulated)");
    return {};
  });
  const Status status = WriteFileAtomic(path, "new content");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("disk full (simulated)"), std::string::npos) << status.error();
  EXPECT_EQ(ReadOrError(path), "old");
  EXPECT_EQ(Names(scratch_.path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicWrite, ImpossibleTargetsFailWithThePathAndLeaveNothingBehind) {
  const std::string folder_target = JoinPath(scratch_.path(), "a folder");
  ASSERT_TRUE(MakeFolders(folder_target).ok());
  const struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing folder", JoinPath(JoinPath(scratch_.path(), "missing"), "x.txt")},
      {"target is a folder", folder_target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status status = WriteFileAtomic(c.path, "data");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find(c.path), std::string::npos) << status.error();
    EXPECT_EQ(Names(scratch_.path()), std::vector<std::string>{"a folder"});
  }
  EXPECT_TRUE(FolderExists(folder_target));
}

TEST_F(AtomicWrite, ReplacesAFileAnotherReaderHoldsOpen) {
  const std::string path = JoinPath(scratch_.path(), "chat.json");
  ASSERT_TRUE(WriteFileAtomic(path, "old").ok());
  auto reader = InputFile::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.error();

  ASSERT_TRUE(WriteFileAtomic(path, "new content").ok());
  EXPECT_EQ(ReadOrError(path), "new content");
  // The reader keeps the file it opened.
  char buffer[16] = {};
  auto got = reader->ReadAt(0, buffer, sizeof(buffer));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(std::string(buffer, *got), "old");
}

TEST_F(AtomicWrite, StreamedFileAppearsOnlyOnCommit) {
  const std::string path = JoinPath(scratch_.path(), "part.bin");
  {
    auto file = AtomicFile::Create(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->Write("abandoned").ok());
    EXPECT_FALSE(FileExists(path));
  }  // destroyed without Commit
  EXPECT_TRUE(Names(scratch_.path()).empty());

  auto file = AtomicFile::Create(path);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->Write("one ").ok());
  ASSERT_TRUE(file->Write("two").ok());
  EXPECT_FALSE(FileExists(path));
  ASSERT_TRUE(file->Commit().ok());
  EXPECT_EQ(ReadOrError(path), "one two");
  EXPECT_EQ(Names(scratch_.path()), std::vector<std::string>{"part.bin"});
}

TEST(Files, ReadErrorsNameThePath) {
  ScratchFolder scratch;
  const std::string missing = JoinPath(scratch.path(), "nope.txt");
  auto bytes = ReadFileBytes(missing);
  ASSERT_FALSE(bytes.ok());
  EXPECT_NE(bytes.error().find(missing), std::string::npos) << bytes.error();

  const std::string big = JoinPath(scratch.path(), "big.txt");
  ASSERT_TRUE(WriteFileAtomic(big, std::string(100, 'x')).ok());
  auto limited = ReadFileBytes(big, 99);
  ASSERT_FALSE(limited.ok());
  EXPECT_NE(limited.error().find("larger than 99 bytes"), std::string::npos) << limited.error();
  EXPECT_TRUE(ReadFileBytes(big, 100).ok());

  EXPECT_FALSE(ReadFileBytes(scratch.path()).ok());  // a folder
}

TEST(Files, FolderHelpers) {
  ScratchFolder scratch;
  const std::string nested = JoinPath(JoinPath(JoinPath(scratch.path(), "a"), "b"), "c");
  ASSERT_TRUE(MakeFolders(nested).ok());
  ASSERT_TRUE(MakeFolders(nested).ok());  // already there
  EXPECT_TRUE(FolderExists(nested));
  EXPECT_FALSE(FileExists(nested));

  const std::string a = JoinPath(scratch.path(), "a");
  ASSERT_TRUE(WriteFileAtomic(JoinPath(a, "z.txt"), "12345").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(a, "m.txt"), "").ok());
  EXPECT_TRUE(FileExists(JoinPath(a, "z.txt")));
  EXPECT_FALSE(FolderExists(JoinPath(a, "z.txt")));
  EXPECT_EQ(FileSize(JoinPath(a, "z.txt")).value_or(0), 5u);
  EXPECT_FALSE(FileSize(JoinPath(a, "none")).ok());
  EXPECT_FALSE(FileSize(a).ok());

  auto entries = ListFolder(a);
  ASSERT_TRUE(entries.ok()) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "b");
  EXPECT_TRUE((*entries)[0].is_folder);
  EXPECT_EQ((*entries)[1].name, "m.txt");
  EXPECT_EQ((*entries)[2].name, "z.txt");
  EXPECT_FALSE((*entries)[2].is_folder);
  EXPECT_EQ((*entries)[2].size, 5u);
  EXPECT_TRUE(ListFolder(nested).ok());
  EXPECT_TRUE(ListFolder(nested)->empty());
  EXPECT_FALSE(ListFolder(JoinPath(a, "none")).ok());

  // A file where a folder should go.
  EXPECT_FALSE(MakeFolders(JoinPath(JoinPath(a, "z.txt"), "sub")).ok());

  ASSERT_TRUE(MoveFileReplacing(JoinPath(a, "z.txt"), JoinPath(a, "m.txt")).ok());
  EXPECT_EQ(ReadOrError(JoinPath(a, "m.txt")), "12345");
  EXPECT_FALSE(FileExists(JoinPath(a, "z.txt")));
  EXPECT_FALSE(MoveFileReplacing(JoinPath(a, "z.txt"), JoinPath(a, "m.txt")).ok());

  ASSERT_TRUE(RemoveFile(JoinPath(a, "m.txt")).ok());
  EXPECT_FALSE(FileExists(JoinPath(a, "m.txt")));
  EXPECT_TRUE(RemoveFile(JoinPath(a, "m.txt")).ok());  // already gone

  ASSERT_TRUE(AppendFileBytes(JoinPath(a, "log.txt"), "one\n").ok());
  ASSERT_TRUE(AppendFileBytes(JoinPath(a, "log.txt"), "two\n").ok());
  EXPECT_EQ(ReadOrError(JoinPath(a, "log.txt")), "one\ntwo\n");
}

TEST(Files, AppendFileContinuesWhereTheFileEnds) {
  ScratchFolder scratch;
  const std::string path = JoinPath(scratch.path(), "model.part");
  {
    auto file = AppendFile::Open(path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->size(), 0u);
    ASSERT_TRUE(file->Write("first ").ok());
    EXPECT_EQ(file->size(), 6u);
  }
  auto again = AppendFile::Open(path);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->size(), 6u);
  // A reader (the hash of what is already there) may look while it is open.
  EXPECT_EQ(ReadOrError(path), "first ");
  ASSERT_TRUE(again->Write("second").ok());
  EXPECT_EQ(again->size(), 12u);
  again->Close();
  EXPECT_FALSE(again->Write("closed").ok());
  EXPECT_FALSE(again->disk_full());
  EXPECT_EQ(ReadOrError(path), "first second");

  auto in_folder = AppendFile::Open(scratch.path());
  ASSERT_FALSE(in_folder.ok());
  EXPECT_NE(in_folder.error().find(scratch.path()), std::string::npos) << in_folder.error();
}

TEST(Files, LongPaths) {
  ScratchFolder scratch;
  std::string folder = scratch.path();
  for (int i = 0; i < 6; ++i) folder = JoinPath(folder, std::string(60, static_cast<char>('a' + i)));
  ASSERT_GT(folder.size(), 300u);
  ASSERT_TRUE(MakeFolders(folder).ok());
  const std::string path = JoinPath(folder, "deep file.txt");
  ASSERT_TRUE(WriteFileAtomic(path, "deep").ok());
  ASSERT_TRUE(WriteFileAtomic(path, "deeper").ok());
  EXPECT_EQ(ReadOrError(path), "deeper");
  EXPECT_EQ(FileSize(path).value_or(0), 6u);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"deep file.txt"});
  EXPECT_TRUE(RemoveFile(path).ok());
  EXPECT_FALSE(FileExists(path));
}

TEST(Files, PathPieces) {
  const char sep = PathSeparator();
  EXPECT_EQ(JoinPath("a", "b"), std::string("a") + sep + "b");
  EXPECT_EQ(JoinPath(std::string("a") + sep, "b"), std::string("a") + sep + "b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(ParentFolder(std::string("x") + sep + "y" + sep + "z.txt"), std::string("x") + sep + "y");
  EXPECT_EQ(ParentFolder("z.txt"), "");
}

}  // namespace
