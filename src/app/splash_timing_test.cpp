#include "app/splash_timing.h"

#include <gtest/gtest.h>

namespace {

TEST(SplashTiming, HoldsAtLeastTheMinimumThenFades) {
  TSplashTiming t;
  EXPECT_FALSE(t.BeginClose());  // never shown: nothing to close
  t.Shown(10000);
  EXPECT_FALSE(t.SafetyDue(21999));
  // The page loaded after 0.3 s: the splash stays until 1.4 s.
  ASSERT_TRUE(t.BeginClose());
  EXPECT_FALSE(t.BeginClose());  // only once
  EXPECT_EQ(t.HoldRemaining(10300), 1100);
  EXPECT_EQ(t.Phase(), TSplashPhase::Holding);
  EXPECT_EQ(t.HoldRemaining(11400), 0);
  EXPECT_EQ(t.Phase(), TSplashPhase::Fading);
  std::vector<int> steps;
  while (t.Phase() == TSplashPhase::Fading) steps.push_back(t.FadeStep());
  ASSERT_EQ(steps.size(), 16u);  // 255 down by 16: 16 steps of 25 ms
  EXPECT_EQ(steps.front(), 239);
  EXPECT_EQ(steps[14], 15);
  EXPECT_EQ(steps.back(), 0);
  EXPECT_EQ(t.Phase(), TSplashPhase::Gone);
  EXPECT_FALSE(t.SafetyDue(50000));
}

TEST(SplashTiming, SafetyLimitAndLateLoads) {
  TSplashTiming t;
  t.Shown(0);
  EXPECT_TRUE(t.SafetyDue(12000));
  ASSERT_TRUE(t.BeginClose());
  EXPECT_FALSE(t.SafetyDue(12025));  // closing already: the timer does not close twice
  EXPECT_EQ(t.HoldRemaining(12000), 0);  // long past the minimum: straight to fading
  EXPECT_EQ(t.Phase(), TSplashPhase::Fading);
}

TEST(SplashTiming, PremultipliesColoursNotAlpha) {
  // B, G, R, A
  uint8_t pixels[] = {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255};
  PremultiplyAlpha({pixels, 3, 1, sizeof(pixels)});
  const uint8_t expected[] = {100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255};
  for (size_t i = 0; i < sizeof(pixels); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pixels[i], expected[i]);
  }
}

}  // namespace
