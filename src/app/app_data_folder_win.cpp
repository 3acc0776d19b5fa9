/*
 * Windows AppDataFolder: the shell's local application data folder, created if missing, with the
 * program's subfolder made beneath it.
 */
#include "app/app_data_folder.h"

#include "app/version.h"
#include "base/files.h"
#include "base/text.h"
#include "base/win_include.h"

#include <knownfolders.h>
#include <shlobj.h>

std::string AppDataFolder() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path))) return {};
  const std::string local = WideToUtf8(path);
  // The shell allocated the path, so it is freed once copied.
  CoTaskMemFree(path);
  const std::string folder = JoinPath(local, kAppTitle);
  return MakeFolders(folder) ? folder : std::string();
}
