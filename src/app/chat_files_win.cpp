#include "app/chat_files.h"
#include "base/text.h"
#include "base/win_include.h"

#include <shellapi.h>

std::optional<CivilTime> FileLocalModifiedTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc)) return std::nullopt;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
  return CivilTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

Status MoveToRecycleBin(const std::string& path) {
  // SHFileOperationW takes a list ended by two NULs.
  std::wstring from = Utf8ToWide(path);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = SHFileOperationW(&operation);
  if (result != 0 || operation.fAnyOperationsAborted) {
    return MakeError("Could not move " + path + " to the Recycle Bin (error " + std::to_string(result) + ")");
  }
  // The shell can answer success for a file it left in place (a path it
  // does not handle); the chat list must not say it is gone when it is not.
  if (GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return MakeError("Could not move " + path + " to the Recycle Bin: the file is still there");
  }
  return {};
}
