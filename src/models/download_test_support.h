// Runs downloaders in tests the way the main window does: the test's thread is
// the main thread, the downloader posts its calls there, and the test pumps
// until OnDone. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/http_test_support.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "models/model_downloader.h"

namespace download_test {

// Only a hang takes this long.
constexpr int kHangMs = 60'000;

struct Outcome {
  bool done = false;  // OnDone arrived
  bool ok = false;
  std::string error;
  std::vector<std::string> rows;  // every rows text, in order
  std::vector<int> percents;
};

// Short time-outs and pauses, so that retries take milliseconds.
inline DownloadSettings Quick() {
  DownloadSettings settings;
  settings.connect_timeout_ms = 5'000;
  settings.io_timeout_ms = 5'000;
  settings.retry_pauses_ms = {10, 10, 10, 10};
  return settings;
}

inline TDLJob Job(std::string url, std::string dest, std::string sha256 = {}, std::string unzip_to = {}) {
  TDLJob job;
  job.URL = std::move(url);
  job.Dest = std::move(dest);
  job.Name = job.Dest.substr(job.Dest.find_last_of("/\\") + 1);
  job.Sha256 = std::move(sha256);
  job.UnzipTo = std::move(unzip_to);
  return job;
}

// The test's thread plays the main thread for the life of the object.
class Harness {
 public:
  Harness() { EXPECT_TRUE(InitMainThread().ok()); }
  ~Harness() { ShutdownMainThread(); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Starts a downloader and pumps until it is done. `each_row` sees every rows
  // text as it arrives, with the downloader (to pause or cancel it).
  Outcome Run(TDLJobs jobs, const DownloadSettings& settings = Quick(),
              const std::function<void(TModelDownloader&, const std::string& rows)>& each_row = {}) {
    Outcome outcome;
    TModelDownloader* current = nullptr;
    TModelDownloader downloader(
        std::move(jobs),
        [&](std::string rows, int percent) {
          outcome.rows.push_back(rows);
          outcome.percents.push_back(percent);
          if (each_row && current) each_row(*current, rows);
        },
        [&](bool ok, std::string error) {
          outcome.done = true;
          outcome.ok = ok;
          outcome.error = std::move(error);
        },
        [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); }, settings);
    current = &downloader;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!outcome.done && std::chrono::steady_clock::now() < deadline) PumpMainThread(20);
    EXPECT_TRUE(outcome.done) << "the download did not end";
    if (!outcome.done) downloader.Cancel();
    downloader.Wait();
    return outcome;
  }
};

// A member of the first row of a rows text ("s", "d", "t", "n").
inline Json FirstRow(const std::string& rows) {
  Result<Json> parsed = Json::Parse(rows);
  EXPECT_TRUE(parsed.ok()) << rows;
  if (!parsed.ok()) return Json();
  return (*parsed)["rows"].At(0);
}

inline Json Member(const std::string& rows, const char* name) {
  Result<Json> parsed = Json::Parse(rows);
  EXPECT_TRUE(parsed.ok()) << rows;
  return parsed.ok() ? (*parsed)[name] : Json();
}

// Polls `done` until it holds; false after kHangMs.
inline bool WaitForCondition(const std::function<bool()>& done) { return http_test::WaitUntil(done, kHangMs); }

inline std::string FileText(const std::string& path) { return ReadFileBytes(path).value_or("(missing)"); }

// Bytes that differ at every position a resume could get wrong.
inline std::string Pattern(size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace download_test
