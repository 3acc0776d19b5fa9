#include "base/usage_record.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

struct RecordBench {
  Json OnDisk() const {
    auto text = ReadFileBytes(record.Path());
    return text.ok() ? Json::Parse(*text).value_or(Json()) : Json();
  }
  ScratchFolder folder;
  int64_t nowMs = 1'000'000;
  TUsageRecord record{folder.path(), [this] { return nowMs; }};
};

}  // namespace

TEST(UsageRecord, ANewRunAndItsCounters) {
  RecordBench bench;
  bench.record.Event("before the start is dropped");
  EXPECT_FALSE(FileExists(bench.record.Path()));
  bench.record.Start();
  EXPECT_EQ(bench.OnDisk().Dump(),
            R"({"closed":false,"end":"","stage":"start","tasks":"","features":{},"timeline":[[0,"start"]],)"
            R"("seconds":0,"turns":0})");

  bench.nowMs += 5000;
  bench.record.Stage("task");
  bench.record.BrainTime(1000);  // the active period began a second ago
  bench.record.Feature("click");
  bench.record.Feature("click");
  bench.record.Feature("type");
  bench.nowMs += 2000;
  bench.record.BrainTime(2000);
  bench.record.Feature("click");
  bench.record.TaskEnd("stopped");
  bench.record.BrainTime(500);
  bench.nowMs += 10'000;
  for (int i = 0; i < 11; ++i) bench.record.BrainTime(100);
  bench.record.TaskEnd("done");
  bench.record.FactJson("report", R"({"brain":"fits"})");
  bench.record.FactJson("broken", "{");
  bench.record.Fact("ramGB", Json(16));

  const Json disk = bench.OnDisk();
  EXPECT_EQ(disk["tasks"].AsString(), "2s 12d");
  EXPECT_EQ(disk["features"].Dump(), R"({"click":3,"type":1})");
  EXPECT_EQ(disk["turns"].AsInt(), 14);
  EXPECT_EQ(disk["stepAvgMs"].AsInt(), (1000 + 2000 + 500 + 1100) / 14);
  EXPECT_EQ(disk["activeSec"].AsInt(), 3 + 10);  // (7 - 4) + (17 - 7): whole seconds of each task
  EXPECT_EQ(disk["seconds"].AsInt(), 17);
  EXPECT_EQ(disk["stage"].AsString(), "idle");
  EXPECT_EQ(disk["report"].Dump(), R"({"brain":"fits"})");
  EXPECT_FALSE(disk.Has("broken"));
  EXPECT_EQ(bench.record.Subset({"report", "missing"}), R"({"report":{"brain":"fits"}})");
  EXPECT_EQ(bench.record.Subset({"missing"}), "");
  EXPECT_EQ(bench.record.Text(), disk.Dump());
}

TEST(UsageRecord, TheTimelineKeepsItsStartAndTheNewest) {
  RecordBench bench;
  bench.record.Start();
  for (int i = 1; i <= 41; ++i) {
    std::string text = "e";
    text += std::to_string(i);
    bench.record.Event(text);
  }
  const Json timeline = bench.OnDisk()["timeline"];
  ASSERT_EQ(timeline.size(), 40u);
  EXPECT_EQ(timeline.At(0).At(1).AsString(), "start");
  EXPECT_EQ(timeline.At(19).At(1).AsString(), "e19");
  EXPECT_EQ(timeline.At(20).At(1).AsString(), "e22");  // "e20" and "e21" made room
  EXPECT_EQ(timeline.At(39).At(1).AsString(), "e41");
}

TEST(UsageRecord, TheTaskListStopsGrowing) {
  RecordBench bench;
  bench.record.Start();
  for (int i = 0; i < 200; ++i) bench.record.TaskEnd("odd");
  const std::string tasks = bench.OnDisk()["tasks"].AsString();
  EXPECT_GE(tasks.size(), 400u);
  EXPECT_LT(tasks.size(), 404u);
  EXPECT_EQ(tasks.substr(0, 6), "0? 0? ");
}

TEST(UsageRecord, EndReasonsAndThePreviousRun) {
  struct Case {
    const char* reason;
    const char* end;
  } cases[] = {{"hidden", "exit"}, {"", "exit"}, {"windows shutdown", "windows shutdown"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    RecordBench bench;
    bench.record.Start();
    bench.record.EndReason(c.reason);
    bench.record.Close();
    EXPECT_EQ(bench.OnDisk()["end"].AsString(), c.end);
    EXPECT_TRUE(bench.OnDisk()["closed"].AsBool());
  }

  RecordBench bench;
  bench.record.Start();
  bench.record.Event("first run");
  const std::string firstRun = bench.record.Text();
  TUsageRecord second(bench.folder.path(), [&] { return bench.nowMs; });
  second.Start();
  EXPECT_EQ(second.Pending(), firstRun);  // not delivered: it travels with this run
  second.MarkSent();
  TUsageRecord third(bench.folder.path(), [&] { return bench.nowMs; });
  third.Start();
  EXPECT_EQ(third.Pending(), "");  // delivered: not sent again
  ASSERT_TRUE(WriteFileAtomic(bench.record.Path(), "{not json").ok());
  TUsageRecord fourth(bench.folder.path(), [&] { return bench.nowMs; });
  fourth.Start();
  EXPECT_EQ(fourth.Pending(), "");
}

TEST(UsageRecord, ManyThreadsReportAtOnce) {
  RecordBench bench;
  bench.record.Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) bench.record.Feature("click");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bench.OnDisk()["features"]["click"].AsInt(), 100);
}

TEST(UsageRecord, TheProcessRecordIsSilentUntilStarted) {
  ScratchFolder folder;
  UsageResetForTesting();
  UsageEvent("nobody listens");
  EXPECT_EQ(UsageText(), "");
  UsageStart(folder.path());
  UsageEvent("agreed");
  EXPECT_NE(UsageText().find(R"("agreed")"), std::string::npos);
  UsageResetForTesting();
}
