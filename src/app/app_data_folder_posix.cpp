#include "app/app_data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include "app/version.h"
#include "base/files.h"

// The native build runs the portable core for tests and scripts: the user's
// ~/.local/share/<program>.
std::string AppDataFolder() {
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_dir) return {};
  const std::string folder = JoinPath(JoinPath(JoinPath(user->pw_dir, ".local"), "share"), kAppTitle);
  return MakeFolders(folder) ? folder : std::string();
}
