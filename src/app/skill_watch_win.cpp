// The skill folder's stamps from one FindFirstFileExW walk: the find data
// already carries each file's last-write time and size, so a tick costs one
// directory read per folder and no file opens.
#include "app/skill_watch.h"
#include "base/files.h"
#include "base/text.h"
#include "base/win_include.h"

namespace {

void Collect(const std::string& folder, std::vector<TSkillFileStamp>& files, int depth) {
  if (depth > 16) return;  // a junction loop must not recurse forever
  const std::wstring pattern = Utf8ToWide(JoinPath(folder, "*"));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string utf8 = WideToUtf8(name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Collect(JoinPath(folder, utf8), files, depth + 1);
      continue;
    }
    const uint64_t stamp = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    files.push_back({utf8, stamp, size});
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::vector<TSkillFileStamp> ListSkillStamps(const std::string& folder) {
  std::vector<TSkillFileStamp> files;
  Collect(folder, files, 0);
  return files;
}
