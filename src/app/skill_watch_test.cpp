#include "app/skill_watch.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

TEST(SkillWatch, WhichFilesCount) {
  struct Case {
    const char* name;
    bool counts;
  };
  const Case cases[] = {
      {"Notepad.Skill", true},  {"mine.userskill", true}, {"Guide.MD", true},     {"notes.txt", false},
      {"Memory.Skill", false},  {"memory.skill", false},  {"Task.Skill", false},  {"Task.UserSkill", true},
      {"OldMemory.Skill", true}, {".md", true},           {"Skill", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CountsForSkillSignature(c.name), c.counts);
  }
  EXPECT_EQ(SkillSignature({{"a.Skill", 100, 20}, {"b.md", 5, 0}, {"Memory.Skill", 999, 999}, {"c.txt", 7, 7}}),
            100u + 20 + 1 + 5 + 0 + 1);
  EXPECT_EQ(SkillSignature({}), 0u);
}

TEST(SkillWatch, ReloadsOneSecondAfterTheLastChangeAndNeverDuringATask) {
  TSkillWatch watch;
  EXPECT_FALSE(watch.Tick(10, 1000, false));  // the first signature is only stored
  EXPECT_FALSE(watch.Tick(10, 5000, false));
  EXPECT_FALSE(watch.Tick(11, 5100, false));  // changed: due at 6100
  EXPECT_FALSE(watch.Tick(12, 5500, false));  // changed again: due at 6500
  EXPECT_FALSE(watch.Tick(12, 6400, false));
  EXPECT_TRUE(watch.Tick(12, 6500, false));
  EXPECT_FALSE(watch.Tick(12, 6600, false));  // once
  // During a task the reload waits for its end.
  EXPECT_FALSE(watch.Tick(13, 7000, true));
  EXPECT_FALSE(watch.Tick(13, 9000, true));
  EXPECT_TRUE(watch.Tick(13, 9100, false));
  EXPECT_EQ(watch.Deadline(), 0);
}

TEST(SkillWatch, FolderStampsFollowTheFiles) {
  ScratchFolder scratch;
  const std::string folder = scratch.path();
  const std::string sub = JoinPath(folder, "apps");
  ASSERT_TRUE(MakeFolders(sub).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "Notepad.Skill"), "Notepad\n- one\n").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(sub, "Paint.md"), "# Paint\n").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "Memory.Skill"), "m").ok());
  const uint64_t first = SkillSignature(ListSkillStamps(folder));
  EXPECT_NE(first, 0u);

  // The memory file is rewritten after every task: no change.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "Memory.Skill"), "much longer memory").ok());
  EXPECT_EQ(SkillSignature(ListSkillStamps(folder)), first);
  // A skill in a subfolder grows: a change.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(sub, "Paint.md"), "# Paint\n- fill with the bucket\n").ok());
  const uint64_t second = SkillSignature(ListSkillStamps(folder));
  EXPECT_NE(second, first);
  // A new empty skill file: a change too.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "New.UserSkill"), "").ok());
  EXPECT_NE(SkillSignature(ListSkillStamps(folder)), second);

  EXPECT_TRUE(ListSkillStamps(JoinPath(folder, "missing")).empty());
}

}  // namespace
