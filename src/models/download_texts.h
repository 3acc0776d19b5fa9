// Short texts about downloads for messages and statistics: the category of a
// download error and a size in KB, MB or GB. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What kind of failure an error text of the download engine describes:
// "cancelled", "failed: http 404", "failed: checksum", "failed: connection
// dropped", "failed: timeout", "failed: disk", "failed: tls", "failed: network"
// or "failed: other". The first rule that matches the lower-cased text wins.
std::string DownloadErrorCategory(std::string_view error);

// "1.5 GB" from 1 GB up, "700 MB" from 1 MB up, else "12 KB" (1 GB = 1024 MB).
std::string FormatSize(int64_t bytes);
