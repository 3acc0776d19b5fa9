// The download's statistics over a resumed download: when the fact is due
// again, what it says, and the timeline texts.
#include "models/download_stats.h"

#include <gtest/gtest.h>

namespace {

TDLJobs TwoJobs() {
  TDLJob model;
  model.Name = "brain.gguf";
  model.Size = int64_t{4} << 30;  // 4 GiB
  TDLJob projector;
  projector.Name = "mmproj.gguf";
  projector.Size = int64_t{200} << 20;  // 200 MiB
  return {model, projector};
}

}  // namespace

TEST(DownloadStats, AResumedDownloadIsDueEveryFivePercentAndAtEachRetry) {
  // The files were 40 % there when this run began.
  DownloadStats stats = BeginDownloadStats("models", TwoJobs(), 40, 1'000);
  EXPECT_EQ(DownloadStartTimeline(stats), "download models 4.2 GB");
  struct Step {
    int percent;
    int retries;
    const char* lastError;
    bool due;
  } steps[] = {
      {40, 0, "", false}, {44, 0, "", false}, {45, 0, "", true},   {49, 0, "", false},
      {49, 1, "failed: connection dropped", true},                 {49, 1, "failed: connection dropped", false},
      {50, 1, "", true},  {71, 1, "", true},  {72, 1, "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.percent) + "% after " + std::to_string(step.retries) + " retries");
    EXPECT_EQ(DownloadProgress(stats, step.percent, step.retries, step.lastError), step.due);
  }

  // 32 % of 4296 MB in 11 s, counted from where this run began.
  const Json fact = DownloadFact(stats, 12'500, "running");
  EXPECT_EQ(fact.Dump(), Json::Parse(R"({"what": "models", "mb": 4296, "pct": 72, "sec": 11, "kbps": 127974,
      "result": "running", "retries": 1, "lastErr": "failed: connection dropped"})")
                             .value()
                             .Dump());
  EXPECT_EQ(DownloadEndTimeline(stats, "failed: disk", 1'000 + 185'000), "download failed: disk after 3 min");
}

TEST(DownloadStats, NoSpeedBeforeASecondAndNoRetryFieldsWithoutRetries) {
  const DownloadStats stats = BeginDownloadStats("image", TwoJobs(), 0, 5'000);
  EXPECT_EQ(DownloadFact(stats, 5'900, "done").Dump(),
            Json::Parse(R"({"what": "image", "mb": 4296, "pct": 0, "sec": 0, "result": "done"})").value().Dump());
}
