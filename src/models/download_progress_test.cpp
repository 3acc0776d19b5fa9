/*
 * Checks what a download's progress turns into: DownloadRowsText renders the jobs and a
 * DownloadStatus as one JSON object, DownloadPercent gives the overall percent, and
 * DownloadSpeedMeter turns (time, bytes done) samples into a speed. Whole texts are compared where
 * escaping matters, single members elsewhere.
 */
#include "models/download_progress.h"

#include <gtest/gtest.h>

namespace {

// Only the name, bytes done, total and state are set; every other job field keeps its default.
TDLJob Job(std::string name, int64_t done, int64_t total, int32_t state) {
  TDLJob job;
  job.Name = std::move(name);
  job.Done = done;
  job.Total = total;
  job.State = state;
  return job;
}

TEST(DownloadProgress, RowsTextHasTheMembersInOrderWithOnlyQuoteAndBackslashEscaped) {
  // The expected text keeps the UTF-8 bytes and the tab of the third name raw, rounds a speed of
  // 99.6 to 100, cuts 12999 ms to 12 s, and gives an eta of 28 for the 2750 bytes still missing at
  // about 100 bytes per second.
  const TDLJobs jobs = {Job("a \"big\" model.gguf", 1000, 1000, TDLJob::kReady),
                        Job("C:\\models\\x.gguf", 250, 3000, TDLJob::kDownloading),
                        Job("pack/\xC3\xBC\t.zip", 0, 0, TDLJob::kQueued)};
  DownloadStatus status;
  status.speed = 99.6;
  status.elapsed_ms = 12'999;
  status.retry_message = "Connection problem: \"x\". Trying again (2 of 5)\xE2\x80\xA6";
  status.last_error = "a\\b";
  status.retries = 1;
  EXPECT_EQ(DownloadRowsText(jobs, status),
            "{\"rows\":[{\"n\":\"a \\\"big\\\" model.gguf\",\"d\":1000,\"t\":1000,\"s\":\"ready\"},"
            "{\"n\":\"C:\\\\models\\\\x.gguf\",\"d\":250,\"t\":3000,\"s\":\"downloading\"},"
            "{\"n\":\"pack/\xC3\xBC\t.zip\",\"d\":0,\"t\":0,\"s\":\"queue\"}],"
            "\"spd\":100,\"el\":12,\"eta\":28,\"pa\":false,"
            "\"re\":\"Connection problem: \\\"x\\\". Trying again (2 of 5)\xE2\x80\xA6\",\"le\":\"a\\\\b\",\"rt\":1}");
  EXPECT_EQ(DownloadPercent(jobs), 31);  // 1250 of 4000
}

TEST(DownloadProgress, StateWordsEtaAndPercent) {
  const struct Case {
    int32_t state;
    bool paused;
    double speed;
    int64_t done;
    int64_t total;
    const char* word;
    int64_t eta;
    int percent;
  } cases[] = {
      {TDLJob::kQueued, false, 0, 0, 0, "queue", -1, -1},
      {TDLJob::kDownloading, false, 1.0, 10, 100, "downloading", -1, 10},  // too slow to say
      {TDLJob::kDownloading, true, 0, 10, 100, "paused", -1, 10},
      {TDLJob::kVerifying, true, 50, 100, 100, "verifying", -1, 100},   // nothing left
      {TDLJob::kReady, false, 50, 100, 100, "ready", -1, 100},
      {TDLJob::kDownloading, false, 3, 1, 3, "downloading", 1, 33},  // 2 bytes at 3/s rounds to 1
      {TDLJob::kDownloading, false, 2, 0, 5, "downloading", 3, 0},   // 2.5 rounds up
  };
  // Each case is one job. The word, eta and pause flag are searched for in the text, and the eta
  // is matched with its trailing comma so that an eta of 1 cannot match 10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const TDLJobs jobs = {Job("m", c.done, c.total, c.state)};
    DownloadStatus status;
    status.paused = c.paused;
    status.speed = c.speed;
    const std::string text = DownloadRowsText(jobs, status);
    EXPECT_NE(text.find(std::string("\"s\":\"") + c.word + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"eta\":" + std::to_string(c.eta) + ","), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"pa\":") + (c.paused ? "true" : "false")), std::string::npos) << text;
    // A total of 0 gives a percent of -1, as in the queued case.
    EXPECT_EQ(DownloadPercent(jobs), c.percent);
  }
  // With no jobs and a default status every number is 0, the eta is -1 and the strings are empty.
  EXPECT_EQ(DownloadRowsText({}, {}), "{\"rows\":[],\"spd\":0,\"el\":0,\"eta\":-1,\"pa\":false,\"re\":\"\",\"le\":\"\",\"rt\":0}");
}

TEST(DownloadProgress, SpeedFollowsTheLastTenSecondsOfSamples) {
  DownloadSpeedMeter meter;
  meter.Sample(0, 0);
  meter.Sample(300, 300);  // under 500 ms since the first sample: not taken
  EXPECT_EQ(meter.speed(), 0);
  meter.Sample(600, 600);  // the window holds only the first sample, 0.6 s back
  EXPECT_DOUBLE_EQ(meter.speed(), 1000);

  // 1000 bytes/s for 20 s, then 4000 bytes/s: after ten more seconds the old
  // rate has left the window.
  int64_t done = 600;
  int64_t now = 600;
  for (; now < 20'000; now += 500, done += 500) meter.Sample(now, done);
  EXPECT_NEAR(meter.speed(), 1000, 1);
  // 22 steps of 500 ms at 2000 bytes each are 11 s at 4000 bytes per second, longer than the
  // ten-second window.
  for (int i = 0; i < 22; ++i) meter.Sample(now += 500, done += 2000);
  EXPECT_NEAR(meter.speed(), 4000, 1);

  // A pause empties the ring: the speed is 0 until two samples 0.4 s apart.
  meter.Restart();
  EXPECT_EQ(meter.speed(), 0);
  meter.Sample(now += 60'000, done);
  EXPECT_EQ(meter.speed(), 0);
  meter.Sample(now += 500, done += 100);
  // 100 bytes in 0.5 s after the restart give 200 bytes per second; the 60 s gap before them does
  // not count.
  EXPECT_DOUBLE_EQ(meter.speed(), 200);
}

}  // namespace
