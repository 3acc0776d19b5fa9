/*
 * Windows lookups of the Pictures or Videos known folder and of the temporary folder, both
 * returned as UTF-8.
 */
#include "app/media_folders.h"

#include "base/text.h"
#include "base/win_include.h"

#include <knownfolders.h>
#include <shlobj.h>

std::string UserMediaFolder(bool video) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(video ? FOLDERID_Videos : FOLDERID_Pictures, 0, nullptr, &path))) return {};
  std::string folder = WideToUtf8(path);
  CoTaskMemFree(path);
  return folder;
}

std::string SystemTempFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // Zero means failure and a length over MAX_PATH means the buffer was too small; both give an
  // empty string.
  if (length == 0 || length > MAX_PATH) return {};
  std::string path = WideToUtf8(std::wstring_view(folder, length));
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}
