#include "app/skill_watch.h"

#include "base/text.h"

bool CountsForSkillSignature(const std::string& fileName) {
  if (EqualsIgnoreCase(fileName, "Memory.Skill") || EqualsIgnoreCase(fileName, "Task.Skill")) return false;
  return EndsWithIgnoreCase(fileName, ".Skill") || EndsWithIgnoreCase(fileName, ".UserSkill") ||
         EndsWithIgnoreCase(fileName, ".md");
}

uint64_t SkillSignature(const std::vector<TSkillFileStamp>& files) {
  uint64_t sum = 0;
  for (const TSkillFileStamp& file : files) {
    if (CountsForSkillSignature(file.name)) sum += file.modified + file.size + 1;
  }
  return sum;
}

bool TSkillWatch::Tick(uint64_t signature, int64_t nowMs, bool taskRunning) {
  if (!stored_) {
    stored_ = signature;
  } else if (*stored_ != signature) {
    stored_ = signature;
    deadline_ = nowMs + kQuietMs;
  }
  if (deadline_ == 0 || nowMs < deadline_ || taskRunning) return false;
  deadline_ = 0;
  return true;
}
