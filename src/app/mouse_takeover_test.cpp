#include "app/mouse_takeover.h"

#include <gtest/gtest.h>

namespace {

// Drives the rule the way the 100 ms timer does, the cursor moving by `step`
// pixels to the right on every tick.
class Takeover {
 public:
  // Runs `ticks` ticks; returns the times at which control was taken back.
  std::vector<int64_t> Move(int step, int ticks, bool applies = true, int64_t agentMoveMs = 0) {
    std::vector<int64_t> stops;
    for (int i = 0; i < ticks; ++i) {
      now_ += 100;
      x_ += step;
      if (rule_.Tick({applies, {x_, 300}, now_, agentMoveMs})) stops.push_back(now_);
    }
    return stops;
  }
  int64_t now() const { return now_; }
  TMouseTakeover rule_;

 private:
  int64_t now_ = 50000;
  int32_t x_ = 100;
};

TEST(MouseTakeover, FortyPixelsPerTickNeverStops) {
  Takeover t;
  EXPECT_TRUE(t.Move(40, 200).empty());
  EXPECT_FALSE(t.rule_.Stopped());
}

TEST(MouseTakeover, FiftyPixelsPerTickStopsOnceAfterOnePointSixSeconds) {
  Takeover t;
  t.Move(0, 3);  // resting first
  // The first counting tick starts the clock (the mouse has moved for 0.1 s
  // by then); 1.5 s of moving is not enough, the 1.6th second is.
  EXPECT_TRUE(t.Move(50, 15).empty());
  const std::vector<int64_t> stops = t.Move(50, 1);
  EXPECT_EQ(stops.size(), 1u);
  EXPECT_TRUE(t.rule_.Stopped());
  // Nothing more while it lasts...
  EXPECT_TRUE(t.Move(50, 100).empty());
  // ...until the task ends (or pauses): then it can happen again.
  t.Move(0, 1, /*applies=*/false);
  EXPECT_FALSE(t.rule_.Stopped());
  EXPECT_EQ(t.Move(50, 17).size(), 1u);
}

TEST(MouseTakeover, PausesInTheMovementStartOver) {
  Takeover t;
  t.Move(50, 10);
  t.Move(10, 1);  // one slow tick clears the start
  EXPECT_TRUE(t.Move(50, 15).empty());
  EXPECT_EQ(t.Move(50, 1).size(), 1u);
}

TEST(MouseTakeover, TheAgentsOwnMovesDoNotCount) {
  Takeover t;
  // The agent moved the pointer 999 ms before each tick: never counts.
  std::vector<int64_t> stops;
  for (int i = 0; i < 40; ++i) {
    const auto s = t.Move(50, 1, true, t.now() + 100 - 999);
    stops.insert(stops.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(stops.empty());
  // 1000 ms after the agent's move it counts again.
  EXPECT_EQ(t.Move(50, 17, true, t.now() - 1000).size(), 1u);
}

TEST(MouseTakeover, NotApplyingForgetsTheMovement) {
  Takeover t;
  t.Move(50, 10);
  t.Move(50, 1, /*applies=*/false);
  EXPECT_TRUE(t.Move(50, 15).empty());
  EXPECT_EQ(t.Move(50, 1).size(), 1u);
}

}  // namespace
