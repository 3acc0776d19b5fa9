// What the download engine reports to the page: the rows text (one JSON object
// with a row per job, speed, time, pause and retry state) and the percent, and
// the speed meter behind them. Used on the downloader's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "models/download_job.h"

struct DownloadStatus {
  double speed = 0;         // bytes per second
  int64_t elapsed_ms = 0;   // since the engine started
  bool paused = false;
  std::string retry_message;  // "re"
  std::string last_error;     // "le"
  int retries = 0;            // "rt"
};

// {"rows":[{"n":..,"d":..,"t":..,"s":..},...],"spd":..,"el":..,"eta":..,"pa":..,"re":..,"le":..,"rt":..}
// without spaces. The page reads it with a parser of its own that expects
// exactly this member order, and only backslash and double quote escaped.
std::string DownloadRowsText(const TDLJobs& jobs, const DownloadStatus& status);

// round(sum of Done * 100 / sum of Total), or -1 while the sum of Total is below 1.
int DownloadPercent(const TDLJobs& jobs);

// A backslash before each backslash and double quote; nothing else changes.
std::string EscapeRowText(std::string_view text);

// Speed over a sliding window: samples at least 500 ms apart go into a ring of
// 24; the speed is measured from the oldest sample younger than 10 s, once at
// least 0.4 s lie between it and now.
class DownloadSpeedMeter {
 public:
  // Bytes done so far at `now_ms` (any steady clock in milliseconds).
  void Sample(int64_t now_ms, int64_t done);
  // Speed 0 and the ring emptied; the next sample starts sampling afresh
  // (a pause, a new file).
  void Restart();
  double speed() const { return speed_; }

 private:
  struct Point {
    int64_t ms = 0;
    int64_t bytes = 0;
  };
  static constexpr int kRing = 24;
  std::array<Point, kRing> ring_{};
  int fill_ = 0;
  int next_ = 0;
  bool sampling_ = false;
  Point last_;
  double speed_ = 0;
};
