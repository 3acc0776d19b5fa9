/*
 * Picks the output folder for generated media, falling back to the temporary folder when the user
 * folder is empty, and formats local time as a name stamp.
 */
#include "app/media_folders.h"

#include <cstdio>

#include "app/local_clock.h"
#include "base/files.h"

std::string MediaOutputFolder(bool video) {
  std::string base = UserMediaFolder(video);
  if (base.empty()) base = SystemTempFolder();
  return JoinPath(base, "Quavel");
}

std::string MediaTimeStamp() {
  const CivilTime now = LocalCivilTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  return text;
}
