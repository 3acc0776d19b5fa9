#include "knowledge/skill_folder.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"

namespace {

bool IsSkillFile(const std::string& name) {
  return EndsWithIgnoreCase(name, ".Skill") || EndsWithIgnoreCase(name, ".UserSkill") ||
         EndsWithIgnoreCase(name, ".md");
}

Status Collect(const std::string& folder, std::vector<std::string>& files) {
  auto entries = ListFolder(folder);
  if (!entries) return Error{entries.error()};
  for (const FolderEntry& entry : *entries) {
    const std::string path = JoinPath(folder, entry.name);
    if (entry.is_folder) {
      if (Status inner = Collect(path, files); !inner) return inner;
    } else if (IsSkillFile(entry.name)) {
      files.push_back(path);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> ListSkillFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (Status listed = Collect(folder, files); !listed) return Error{listed.error()};
  std::sort(files.begin(), files.end());
  return files;
}

Status LoadSkillFolder(TTextMap& skills, const std::string& folder) {
  skills.Clear();
  auto files = ListSkillFiles(folder);
  if (!files) return Error{files.error()};
  for (const std::string& path : *files) {
    const Status loaded = EndsWithIgnoreCase(path, ".md") ? skills.LoadFromMD(path) : skills.LoadFromFile(path);
    if (!loaded) return loaded;
  }
  return {};
}
