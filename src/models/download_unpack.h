// Unpacks a downloaded zip pack into its folder (the download engine's last
// step for packs). Every entry name is checked before anything is written, so
// nothing lands outside the folder. Downloader thread.
#pragma once

#include <string>

#include "base/result.h"

// Extracts every entry of the zip at `zip_path` under `folder`, replacing files
// of the same name. Errors read "could not unpack <file name>: <reason>".
Status UnpackDownload(const std::string& zip_path, const std::string& folder);
