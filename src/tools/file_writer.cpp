#include "tools/file_writer.h"

#include "base/files.h"

namespace {

// The folder part with its trailing separator ("" for a bare name).
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of(PathSeparator() == '\\' ? "\\/" : "/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder of that name blocks a file as much as a file does.
bool Taken(const std::string& path) { return FileExists(path) || FolderExists(path); }

}  // namespace

Status WriteTextFile(const std::string& path, std::string_view content) {
  const std::string folder = FolderPart(path);
  if (!folder.empty() && !FolderExists(folder) && !MakeFolders(folder).ok()) {
    return MakeError("could not create the folder " + folder);
  }
  return WriteFileAtomic(path, content);
}

std::string FreeFileName(const std::string& path) {
  if (path.empty() || !Taken(path)) return path;
  const std::string folder = FolderPart(path);
  const std::string name = path.substr(folder.size());
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = folder + base;
    candidate.append(" (").append(std::to_string(n)).append(")").append(extension);
    if (!Taken(candidate)) return candidate;
  }
  return {};
}
