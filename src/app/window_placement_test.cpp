#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace {

// Two monitors: 1920 x 1080 primary, and 1280 x 1024 to its left.
const std::vector<ScreenRect> kMonitors = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
const ScreenRect kVirtual{-1280, 0, 3200, 1080};
const ScreenRect kSingle{0, 0, 1920, 1080};

TEST(WindowPlacement, StoredBoundsNeedSizeAndACentreOnAMonitor) {
  struct Case {
    const char* name;
    ScreenRect stored;
    bool usable;
  };
  const Case cases[] = {
      {"ordinary", {100, 100, 600, 900}, true},
      {"on the left monitor", {-1000, 50, 600, 900}, true},
      {"smallest accepted", {0, 0, 320, 240}, true},
      {"300 x 500 is too narrow", {100, 100, 300, 500}, false},
      {"too low", {100, 100, 600, 239}, false},
      {"centre below every monitor", {100, 900, 600, 500}, false},
      {"centre in the gap under the smaller monitor", {-1000, 800, 600, 500}, false},
      {"centre right of the screen", {1700, 100, 600, 900}, false},
      {"partly off screen, centre on it", {1500, 100, 600, 900}, true},
      {"never stored", {0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StoredBoundsUsable(c.stored, kMonitors), c.usable);
  }
}

TEST(WindowPlacement, BesideAWindow) {
  const ScreenRect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    ScreenRect other;
    std::optional<ScreenPoint> expected;
  };
  const Case cases[] = {
      {"centred vertically", {100, 200, 800, 600}, ScreenPoint{900, 50}},
      {"pushed up to the work area's bottom", {100, 700, 800, 600}, ScreenPoint{900, 140}},
      {"pushed down to its top", {100, -300, 800, 400}, ScreenPoint{900, 0}},
      {"exactly reaching the right edge", {0, 100, 1320, 900}, ScreenPoint{1320, 100}},
      {"no room on the right: stays", {0, 100, 1400, 900}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto position = BesidePosition(c.other, 600, 900, work, kSingle);
    EXPECT_EQ(position.has_value(), c.expected.has_value());
    if (position && c.expected) {
      EXPECT_EQ(*position, *c.expected);
    }
  }
  // Taller than the work area: its top wins.
  EXPECT_EQ(BesidePosition({100, 0, 800, 1040}, 600, 1200, work, kSingle), (ScreenPoint{900, 0}));
}

TEST(WindowPlacement, DockingDecisions) {
  const ScreenRect own{1500, 100, 600, 900};
  const ScreenRect region{100, 50, 1000, 700};
  const ScreenRect dialog{300, 200, 400, 300};
  const ScreenRect besideRegion{1100, 50, 600, 700};
  struct Case {
    const char* name;
    TDockFacts facts;
    TDockAction action;
    ScreenRect rect;
  };
  auto facts = [&](auto change) {
    TDockFacts f;
    f.targetFound = true;
    f.targetRegion = region;
    f.mainShown = true;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"companion gone", facts([](TDockFacts& f) { f.targetFound = false; }), TDockAction::CompanionGone, {}},
      {"gone even while hidden", facts([](TDockFacts& f) { f.targetFound = false; f.mainShown = false; }),
       TDockAction::CompanionGone, {}},
      {"forced", facts([](TDockFacts& f) { f.forced = true; }), TDockAction::DockBehindAnchor, besideRegion},
      {"forced but hidden", facts([](TDockFacts& f) { f.forced = true; f.mainShown = false; }), TDockAction::None, {}},
      {"target in front", facts([](TDockFacts& f) { f.foregroundIsTarget = true; }), TDockAction::DockBehindAnchor,
       besideRegion},
      {"program's dialog in front anchors",
       facts([&](TDockFacts& f) { f.foregroundIsOtherProgramWindow = true; f.foregroundRect = dialog; }),
       TDockAction::DockBehindAnchor, {700, 200, 600, 300}},
      {"a small pop-up of the program does not anchor",
       facts([&](TDockFacts& f) { f.foregroundIsOtherProgramWindow = true; f.foregroundRect = {300, 200, 120, 300}; }),
       TDockAction::None, {}},
      {"main window in front pulls the target behind it", facts([](TDockFacts& f) { f.foregroundIsMain = true; }),
       TDockAction::TargetBehindMain, {}},
      {"something else in front", facts([](TDockFacts&) {}), TDockAction::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDockDecision decision = DecideDocking(c.facts, own, kSingle);
    EXPECT_EQ(decision.action, c.action);
    if (c.action == TDockAction::DockBehindAnchor) {
      EXPECT_EQ(decision.rect, c.rect);
    }
  }
}

TEST(WindowPlacement, DockedRectStaysOnTheScreen) {
  EXPECT_EQ(DockedRect({100, 50, 1000, 700}, 600, kSingle), (ScreenRect{1100, 50, 600, 700}));
  // A maximised companion leaves no room: the window overlaps it at the right edge.
  EXPECT_EQ(DockedRect({0, 0, 1920, 1040}, 600, kSingle), (ScreenRect{1320, 0, 600, 1040}));
}

TEST(WindowPlacement, MovingOutOfTheWay) {
  const ScreenRect own{1000, 100, 600, 800};
  struct Case {
    const char* name;
    ScreenRect foreground;
    ScreenPoint expected;
  };
  const Case cases[] = {
      // Right moves 300, left 900; below and above leave the screen.
      {"nearest side", {700, 200, 600, 400}, {1300, 100}},
      {"right would leave the screen", {1300, 200, 400, 400}, {700, 100}},
      {"below beats the sides", {1000, 0, 300, 150}, {1000, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutOfTheWayPosition(own, c.foreground, kSingle), c.expected);
  }
  // Equal moves keep the earlier candidate: right (300) before left (300).
  EXPECT_EQ(OutOfTheWayPosition({800, 100, 400, 800}, {900, 200, 200, 300}, kSingle), (ScreenPoint{1100, 100}));
  // A main window hanging below the screen fits nowhere: the right side has
  // room, and the window comes back inside the screen.
  EXPECT_EQ(OutOfTheWayPosition({1000, 500, 600, 800}, {200, 0, 1000, 1080}, kSingle), (ScreenPoint{1200, 280}));
  // No room on the right: the left side, kept inside the screen.
  EXPECT_EQ(OutOfTheWayPosition(own, {100, 0, 1700, 1080}, kSingle), (ScreenPoint{0, 100}));
}

TEST(WindowPlacement, Overlap) {
  EXPECT_TRUE(RectsOverlap({0, 0, 10, 10}, {9, 9, 10, 10}));
  EXPECT_FALSE(RectsOverlap({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_FALSE(RectsOverlap({0, 0, 10, 10}, {0, 10, 10, 10}));
  EXPECT_FALSE(RectsOverlap({0, 0, 10, 10}, {2, 2, 0, 5}));
}

}  // namespace
