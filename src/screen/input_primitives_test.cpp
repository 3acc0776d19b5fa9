#include "screen/input_primitives.h"

#include <gtest/gtest.h>

#include "screen/fake_acting_desk.h"

namespace {

using Events = std::vector<std::string>;

TEST(InputPrimitives, GlideMovesInStepsOfAboutAHundredPixels) {
  const struct {
    std::string what;
    ScreenPoint from;
    int x, y;
    Events moves;
  } cases[] = {
      {"short hop: one step", {0, 0}, 30, 40, {"move 30,40"}},
      {"250 px: two steps", {100, 100}, 250, 300, {"move 175,200", "move 250,300"}},
      {"backwards", {300, 0}, 0, 0, {"move 200,0", "move 100,0", "move 0,0"}},
      {"negative target: nothing", {5, 5}, -1, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    desk.cursor = c.from;
    GlideMouse(desk, c.x, c.y);
    EXPECT_EQ(desk.EventsWithout({"sleep"}), c.moves);
    EXPECT_EQ(desk.events.size(), 2 * c.moves.size());  // 1 ms after each step
  }
  // Far away: at most 40 steps.
  TFakeActingDesk desk;
  GlideMouse(desk, 6000, 0);
  const Events moves = desk.EventsWithout({"sleep"});
  ASSERT_EQ(moves.size(), 40u);
  EXPECT_EQ(moves[0], "move 150,0");
  EXPECT_EQ(moves.back(), "move 6000,0");
}

TEST(InputPrimitives, KeysArePressedInOrderAndReleasedInReverse) {
  const struct {
    std::string what;
    std::function<void(TActingDesk&)> run;
    Events events;
  } cases[] = {
      {"combo", [](TActingDesk& d) { PressCombo(d, "ctrl+shift+t"); },
       {"key 17 down", "key 16 down", "key 84 down", "sleep 100", "key 84 up", "key 16 up", "key 17 up"}},
      {"unknown names are skipped", [](TActingDesk& d) { PressCombo(d, "ctrl+banana"); },
       {"key 17 down", "sleep 100", "key 17 up"}},
      {"sequence: 500 ms between parts", [](TActingDesk& d) { PressSequence(d, "ctrl+c, ctrl+v"); },
       {"key 17 down", "key 67 down", "sleep 100", "key 67 up", "key 17 up", "sleep 500", "key 17 down",
        "key 86 down", "sleep 100", "key 86 up", "key 17 up"}},
      {"hold down", [](TActingDesk& d) { HoldKeys(d, "shift+a", true); }, {"key 16 down", "key 65 down"}},
      {"let go", [](TActingDesk& d) { HoldKeys(d, "shift+a", false); }, {"key 65 up", "key 16 up"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    c.run(desk);
    EXPECT_EQ(desk.events, c.events);
  }
}

TEST(InputPrimitives, PastingPutsTheUsersClipboardTextBack) {
  TFakeActingDesk desk;
  desk.clipboard = "the user's text";
  EXPECT_TRUE(PasteText(desk, "Grüße, 世界"));
  EXPECT_EQ(desk.events, (Events{"clipboard Grüße, 世界", "sleep 70", "key 17 down", "key 86 down", "sleep 30",
                                 "key 86 up", "key 17 up", "sleep 150", "clipboard the user's text"}));
  // A clipboard without text (a picture) is left to what was pasted, not emptied.
  TFakeActingDesk pictureOnly;
  EXPECT_TRUE(PasteText(pictureOnly, "abc"));
  EXPECT_EQ(pictureOnly.events.back(), "sleep 150");
}

TEST(InputPrimitives, NoPasteWhenTheClipboardCannotTakeTheText) {
  // No Ctrl+V, which would paste what the user had copied, and nothing to put back.
  TFakeActingDesk held;
  held.clipboard = "a password";
  held.clipboardRefuses = true;
  EXPECT_FALSE(PasteText(held, "abc"));
  EXPECT_EQ(held.events, (Events{"clipboard refused"}));
  EXPECT_EQ(held.clipboard, "a password");
}

TEST(InputPrimitives, WaitsInSlicesUntilTheStop) {
  std::atomic<bool> stop{false};
  TFakeActingDesk desk;
  WaitMs(desk, 100, &stop);
  EXPECT_EQ(desk.events, (Events{"sleep 30", "sleep 30", "sleep 30", "sleep 10"}));
  desk.events.clear();
  WaitMs(desk, 0, &stop);
  WaitMs(desk, -5, &stop);
  EXPECT_TRUE(desk.events.empty());
  // The stop ends the wait within one slice.
  int slept = 0;
  desk.onSleep = [&](int ms) {
    slept += ms;
    if (slept >= 60) stop = true;
  };
  WaitMs(desk, 10'000, &stop);
  EXPECT_EQ(slept, 60);
}

TEST(InputPrimitives, CursorProbeMovesThereFirst) {
  TFakeActingDesk desk;
  desk.cursorAt = [](int x, int) { return x > 100 ? TFakeActingDesk::kIBeam : TFakeActingDesk::kArrow; };
  EXPECT_EQ(CursorShapeAt(desk, 150, 20, 35), TFakeActingDesk::kIBeam);
  EXPECT_EQ(desk.events, (Events{"move 150,20", "sleep 35"}));
  EXPECT_GT(LastAgentMouseMoveMs(), 0);
}

TEST(InputPrimitives, AbsoluteCoordinatesSpanTheVirtualScreen) {
  const struct {
    ScreenRect screen;
    int x, y;
    int dx, dy;
  } cases[] = {
      {{0, 0, 1920, 1080}, 0, 0, 0, 0},
      {{0, 0, 1920, 1080}, 1919, 1079, 65535, 65535},
      {{0, 0, 1920, 1080}, 960, 540, 32785, 32798},
      {{-1280, 0, 3200, 1080}, -1280, 0, 0, 0},  // a monitor left of the main one
      {{-1280, 0, 3200, 1080}, 5000, -30, 65535, 0},  // clamped into the screen
      {{0, 0, 1, 1}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const AbsoluteMouse at = ToAbsoluteMouse(c.screen, c.x, c.y);
    EXPECT_EQ(at.dx, c.dx);
    EXPECT_EQ(at.dy, c.dy);
  }
}

}  // namespace
