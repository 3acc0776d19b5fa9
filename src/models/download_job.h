// TDLJob: one file for the download engine to fetch. The catalogue side builds
// the lists (which files the roles in use need); the engine fetches, verifies
// and moves them into place. Plain data, copied between threads by value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDLJob {
  std::string URL;      // source address
  std::string Dest;     // final path of the file
  std::string Name;     // name shown in the progress rows
  std::string Sha256;   // expected digest, lower-case hexadecimal; empty: no check
  std::string UnzipTo;  // folder to unpack the file into after download, or empty
  int64_t Size = 0;     // size from the catalogue in bytes (0 unknown)
  int64_t Done = 0;     // bytes on disk so far
  int64_t Total = 0;    // total bytes (from the server, else Size)
  int32_t State = 0;    // TDLJob::kQueued ... kVerifying

  static constexpr int32_t kQueued = 0;
  static constexpr int32_t kDownloading = 1;
  static constexpr int32_t kReady = 2;
  static constexpr int32_t kVerifying = 3;
};
using TDLJobs = std::vector<TDLJob>;
