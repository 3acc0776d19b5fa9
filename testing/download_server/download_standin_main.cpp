// download-standin: the download server stand-in as a program. Serves the
// files of a folder (read at start) on 127.0.0.1, with the faults its query
// parameters ask for (see download_standin.h), until it is killed.
//   download-standin --folder DIR [--port N]
// Prints "download-standin listening on port N" once it serves, then a line
// per request: "request <target> range=<Range header> status=<answer>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "download_server/download_standin.h"

int main(int argc, char** argv) {
  std::string folder;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") {
      folder = argv[i + 1];
    } else if (option == "--port") {
      port = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "download-standin: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: download-standin --folder DIR [--port N]\n");
    return 2;
  }
  auto entries = ListFolder(folder);
  if (!entries) {
    std::fprintf(stderr, "download-standin: %s\n", entries.error().c_str());
    return 1;
  }
  DownloadStandin server;
  for (const FolderEntry& entry : *entries) {
    if (entry.is_folder) continue;
    auto bytes = ReadFileBytes(JoinPath(folder, entry.name), uint64_t{4} << 30);
    if (!bytes) {
      std::fprintf(stderr, "download-standin: %s\n", bytes.error().c_str());
      return 1;
    }
    server.SetFile(entry.name, std::move(*bytes));
  }
  server.OnRequest([](const DownloadStandinRequest& request) {
    std::printf("request %s range=%s status=%d\n", request.target.c_str(), request.range.c_str(), request.status);
    std::fflush(stdout);
  });
  auto bound = server.Start(port);
  if (!bound) {
    std::fprintf(stderr, "download-standin: %s\n", bound.error().c_str());
    return 1;
  }
  std::printf("download-standin listening on port %d\n", *bound);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
