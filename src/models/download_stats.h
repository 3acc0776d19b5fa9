// The statistics record of one download (the session fact "download"): what
// is fetched, how far it got, how fast, and how it ended. Pure: the caller
// passes the clock. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "models/download_job.h"

struct DownloadStats {
  std::string what;         // "models" or the media role
  int64_t totalBytes = 0;   // the catalogue sizes of the jobs
  int startPercent = 0;     // a resumed download starts part way
  int64_t startMs = 0;
  int percent = 0;          // the last reported
  int retries = 0;          // the engine's retry count so far
  std::string lastError;    // category of the error last retried
  int lastSentBucket = -1;  // percent / 5 of the last fact sent
};

DownloadStats BeginDownloadStats(std::string what, const TDLJobs& jobs, int startPercent, int64_t nowMs);

// Takes a progress report in; true when the fact is due again (every five
// percent, and whenever the retry count changes).
bool DownloadProgress(DownloadStats& stats, int percent, int retries, std::string_view lastErrorCategory);

// The fact: "what", "mb", "pct", "sec", "kbps" (once time has passed),
// "result" ("running", "done" or the error category), and "retries" and
// "lastErr" once the engine retried.
Json DownloadFact(const DownloadStats& stats, int64_t nowMs, std::string_view result);

// Timeline entries: "download models 4.2 GB" and "download done after 3 min".
std::string DownloadStartTimeline(const DownloadStats& stats);
std::string DownloadEndTimeline(const DownloadStats& stats, std::string_view result, int64_t nowMs);

// The brain's session fact while its model downloads ("downloading 42%") and
// at the end ("download done").
std::string BrainDownloadingFact(int percent);
std::string BrainDownloadEndFact(std::string_view result);
