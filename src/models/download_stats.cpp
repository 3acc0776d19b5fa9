/*
 * Keeps one download's statistics as progress reports arrive, and turns them into a JSON fact and
 * short texts; the caller always passes the clock in. BeginDownloadStats starts the record,
 * DownloadProgress updates it and says when a new fact is due, and DownloadFact and the timeline
 * functions only read it.
 */
#include "models/download_stats.h"

#include <cmath>
#include <cstdio>
#include <utility>

DownloadStats BeginDownloadStats(std::string what, const TDLJobs& jobs, int startPercent, int64_t nowMs) {
  DownloadStats stats;
  stats.what = std::move(what);
  for (const TDLJob& job : jobs) stats.totalBytes += job.Size;
  stats.startPercent = startPercent;
  stats.percent = startPercent;
  stats.startMs = nowMs;
  // With a start of 40 the bucket is 8, so reports from 40 to 44 are not due and 45 is.
  stats.lastSentBucket = startPercent / 5;  // the start sends its own fact
  return stats;
}

bool DownloadProgress(DownloadStats& stats, int percent, int retries, std::string_view lastErrorCategory) {
  stats.percent = percent;
  bool due = false;
  // A changed retry count also stores the category passed with it; the same count again keeps the
  // stored category.
  if (retries != stats.retries) {
    stats.retries = retries;
    stats.lastError = std::string(lastErrorCategory);
    due = true;
  }
  if (percent / 5 != stats.lastSentBucket) due = true;
  // Any change of bucket counts, even to a lower percent; a fact sent for a retry also brings the
  // bucket up to date.
  if (due) stats.lastSentBucket = percent / 5;
  return due;
}

Json DownloadFact(const DownloadStats& stats, int64_t nowMs, std::string_view result) {
  Json fact = Json::MakeObject();
  fact["what"] = stats.what;
  fact["mb"] = static_cast<int64_t>(std::llround(static_cast<double>(stats.totalBytes) / (1024.0 * 1024.0)));
  fact["pct"] = stats.percent;
  const int64_t sec = (nowMs - stats.startMs) / 1000;
  fact["sec"] = sec;
  // Seconds are cut to whole ones, and kbps is left out at 0 s. The speed counts only the percent
  // gained since the start: 32 % of 4296 MiB in 11 s is about 127974 KiB per second.
  if (sec > 0) {
    const double bytes = static_cast<double>(stats.percent - stats.startPercent) * static_cast<double>(stats.totalBytes) / 100;
    fact["kbps"] = static_cast<int64_t>(std::llround(bytes / 1024.0 / static_cast<double>(sec)));
  }
  fact["result"] = std::string(result);
  if (stats.retries > 0) {
    fact["retries"] = stats.retries;
    fact["lastErr"] = stats.lastError;
  }
  return fact;
}

std::string DownloadStartTimeline(const DownloadStats& stats) {
  char text[64];
  // 4296 MiB prints as "4.2".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(stats.totalBytes) / (1024.0 * 1024.0 * 1024.0));
  return "download " + stats.what + " " + text + " GB";
}

std::string DownloadEndTimeline(const DownloadStats& stats, std::string_view result, int64_t nowMs) {
  // Whole minutes, cut: 185000 ms gives 3.
  return "download " + std::string(result) + " after " + std::to_string((nowMs - stats.startMs) / 60000) + " min";
}

std::string BrainDownloadingFact(int percent) { return "downloading " + std::to_string(percent) + "%"; }

std::string BrainDownloadEndFact(std::string_view result) { return "download " + std::string(result); }
