// Watching the skill folder for edits made outside the program: a signature
// of the skill files' times and sizes, and the rule that turns a changed
// signature into one reload a second after the last change, never during a
// task. The main window's 100 ms timer drives it. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One file of the folder tree as the signature sees it.
struct TSkillFileStamp {
  std::string name;       // file name without folder
  uint64_t modified = 0;  // the file system's modification time stamp, in its own units
  uint64_t size = 0;
};

// ".Skill", ".UserSkill" and ".md" files count, except the task memory files
// "Memory.Skill" and "Task.Skill", which the program itself rewrites after
// every task (names compared without regard to case).
bool CountsForSkillSignature(const std::string& fileName);

// The sum over the counting files of modification stamp + size + 1
// (wrapping), so an added empty file changes it too.
uint64_t SkillSignature(const std::vector<TSkillFileStamp>& files);

// Every file under `folder` and its subfolders; an unreadable or missing
// folder contributes nothing (platform part).
std::vector<TSkillFileStamp> ListSkillStamps(const std::string& folder);

class TSkillWatch {
 public:
  static constexpr int64_t kQuietMs = 1000;

  // One timer tick with the folder's current signature. True when the skills
  // are to be reloaded now.
  bool Tick(uint64_t signature, int64_t nowMs, bool taskRunning);
  int64_t Deadline() const { return deadline_; }

 private:
  std::optional<uint64_t> stored_;
  int64_t deadline_ = 0;  // 0: no reload waiting
};
