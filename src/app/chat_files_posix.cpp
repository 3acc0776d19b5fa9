/*
 * POSIX build of the chat file helpers: modification time through stat and localtime_r, and plain
 * removal for the Recycle Bin.
 */
#include <sys/stat.h>

#include <ctime>

#include "app/chat_files.h"
#include "base/files.h"

std::optional<CivilTime> FileLocalModifiedTime(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  std::tm local{};
  if (!localtime_r(&info.st_mtime, &local)) return std::nullopt;
  // std::tm counts years from 1900 and months from 0.
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

Status MoveToRecycleBin(const std::string& path) { return RemoveFile(path); }
