#include "app/media_folders.h"

#include <filesystem>

// The native build has no known media folders: results go to the temporary folder.
std::string UserMediaFolder(bool) { return {}; }

std::string SystemTempFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}
