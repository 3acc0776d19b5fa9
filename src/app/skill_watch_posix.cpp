// The skill folder's stamps from stat (native build, for the tests).
#include <dirent.h>
#include <sys/stat.h>

#include "app/skill_watch.h"
#include "base/files.h"

namespace {

void Collect(const std::string& folder, std::vector<TSkillFileStamp>& files, int depth) {
  if (depth > 16) return;  // a link loop must not recurse forever
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinPath(folder, name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Collect(path, files, depth + 1);
    } else if (S_ISREG(info.st_mode)) {
      const uint64_t stamp = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                             static_cast<uint64_t>(info.st_mtim.tv_nsec);
      files.push_back({name, stamp, static_cast<uint64_t>(info.st_size)});
    }
  }
  closedir(dir);
}

}  // namespace

std::vector<TSkillFileStamp> ListSkillStamps(const std::string& folder) {
  std::vector<TSkillFileStamp> files;
  Collect(folder, files, 0);
  return files;
}
