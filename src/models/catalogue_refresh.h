// Two free-running threads that talk to the maker's download server once per
// run: TModelsRefresh replaces the catalogue file with a newer version, and
// TUpdateCheck tells the main window about a newer program. Both fail
// silently: the old catalogue stays, no update is shown. Each thread touches
// only its own request and (the refresh) the catalogue files; the update is
// handed to the main thread synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kRefreshUserAgent = "Mozilla/5.0 (models-refresh)";
inline constexpr const char* kUpdateUserAgent = "Mozilla/5.0 (update-check)";

enum class RefreshOutcome {
  kReplaced,  // the newer catalogue is in place, the old one beside it as ".prev"
  kNotNewer,  // the server's version is not above the local one
  kRejected,  // the body is no catalogue (too short, no "brain", no integer version)
  kFailed,    // the request or a file operation failed
};

// The refresh itself, on the calling thread: GET `url`, and when its catalogue
// is newer than the one at `path`, write it to path + ".tmp", keep the old
// one as path + ".prev" and move the new one into place.
RefreshOutcome RefreshCatalogueFile(const std::string& url, const std::string& path);

class TModelsRefresh {
 public:
  // Starts the refresh on a thread of its own that ends by itself.
  // `finished`, when given, is called on that thread at its end.
  static bool Start(std::string url, std::string path,
                    std::function<void(RefreshOutcome)> finished = {});
};

// A newer program, as the update description tells it.
struct UpdateInfo {
  int64_t build = 0;
  std::string version;
  std::string url;    // empty unless it begins with "http"
  std::string notes;  // lines joined with CR LF
};

// The description's newer build, or nothing when it is not newer than
// `programBuild` or not a description at all.
std::optional<UpdateInfo> ParseUpdateDescription(std::string_view body, int64_t programBuild);
// GET `url` and parse it, on the calling thread.
std::optional<UpdateInfo> CheckForUpdate(const std::string& url, int64_t programBuild);

class TUpdateCheck {
 public:
  // Starts the check on a thread of its own that ends by itself. A newer
  // build is handed to `onResult` on the main thread (the thread waits for
  // it to run); nothing newer, nothing is called.
  static bool Start(std::string url, int64_t programBuild, std::function<void(const UpdateInfo&)> onResult);
};
