#include "app/usage_history.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"

TEST(UsageHistory, RunsAreKeptAndCountedPerDay) {
  ScratchFolder folder;
  const Json record = Json::Parse(R"({"closed":true,"tasks":"3s 12d 1d","features":{"click":5,"type":2},)"
                                   R"("seconds":600,"turns":16,"activeSec":95})")
                          .value();
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder.path(), "session.json"), record.Dump()).ok());
  KeepPreviousRun(folder.path());
  // A damaged record is not kept, and does not stop the next one.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder.path(), "session.json"), "{oops").ok());
  KeepPreviousRun(folder.path());
  auto runs = Json::Parse(ReadFileBytes(JoinPath(folder.path(), "runs.json")).value_or("")).value_or(Json());
  ASSERT_EQ(runs.size(), 1u);
  const Json kept = runs.At(0);
  EXPECT_EQ(kept["tasks"].AsInt(), 3);
  EXPECT_EQ(kept["done"].AsInt(), 2);
  EXPECT_EQ(kept["actions"].AsInt(), 7);
  EXPECT_EQ(kept["activeSec"].AsInt(), 95);
  // Dated by the record's last change: today.
  const std::string keptDay = kept["day"].AsString();
  ASSERT_EQ(keptDay.size(), 10u);

  // Today's current run is added to the kept one; another day stays apart.
  const CivilTime today{std::stoi(keptDay.substr(0, 4)), std::stoi(keptDay.substr(5, 2)),
                        std::stoi(keptDay.substr(8, 2)), 12, 0, 0};
  const Json current = Json::Parse(R"({"tasks":"2x","features":{"click":1},"turns":2,"activeSec":5})").value();
  const Json view = UsageByDay(folder.path(), current, today);
  ASSERT_EQ(view["days"].size(), 1u);
  EXPECT_EQ(view["days"].At(0).Dump(),
            R"({"day":")" + keptDay + R"(","runs":2,"tasks":4,"done":2,"turns":18,"actions":8,"activeSec":100})");
  const Json later = UsageByDay(folder.path(), current, CivilTime{2099, 1, 2, 0, 0, 0});
  ASSERT_EQ(later["days"].size(), 2u);
  EXPECT_EQ(later["days"].At(0)["day"].AsString(), "2099-01-02");  // newest first
  EXPECT_EQ(later["total"]["tasks"].AsInt(), 4);
}
