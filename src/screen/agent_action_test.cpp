#include "screen/agent_action.h"

#include <gtest/gtest.h>

#include "screen/fake_acting_desk.h"

namespace {

using Events = std::vector<std::string>;

// Our program (process 1) and two others: an editor (2) in front, a browser (3).
void ThreeWindows(TFakeActingDesk& desk) {
  desk.windows[10] = {"Our chat", "QuavelMain", "agent.exe", 1};
  desk.windows[20] = {"notes.txt - Editor", "Editor", "editor.exe", 2};
  desk.windows[30] = {"Start page", "Browser", "browser.exe", 3};
  desk.foreground = 20;
}

TEST(InputGuards, ElevationProbeNamesItsReason) {
  const struct {
    std::string what;
    TDeskWindow window;
    TProcessProbe probe;
    bool blocked;
    std::string reason;
  } cases[] = {
      {"no window", 0, {}, false, "no window"},
      {"a window whose process is gone", 77, {}, false, "no pid"},
      {"our own", 10, {}, false, "our own window"},
      {"same level", 20, {true, 0}, false, "queryable -> same level"},
      {"elevated", 20, {false, 5}, true, "OpenProcess denied err=5 -> blocked=1"},
      {"another failure", 20, {false, 87}, false, "OpenProcess denied err=87 -> blocked=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    ThreeWindows(desk);
    desk.probes[2] = c.probe;
    TInputGuards guards;
    EXPECT_EQ(ForegroundElevated(desk, c.window, guards), c.blocked);
    EXPECT_EQ(guards.elevationProbe, c.reason);
  }
}

TEST(InputGuards, WindowAtPointNamesAnotherProgramsWindow) {
  const struct {
    std::string what;
    TDeskWindow under;
    std::string title, className;
    bool excluded;
    std::string note;
  } cases[] = {
      {"the window in front itself", 20, "notes.txt - Editor", "Editor", false, ""},
      {"another program's window", 30, "Start page", "Browser", false, "Start page"},
      {"no title: the class", 30, "  ", "Browser", false, "Browser"},
      {"neither", 30, "", "", false, "another window"},
      {"hidden from screenshots", 30, "Overlay", "Browser", true,
       "Overlay (hidden from screenshots, so it is not in the picture you were given)"},
      {"nothing there", 0, "", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    ThreeWindows(desk);
    desk.windows[30].title = c.title;
    desk.windows[30].className = c.className;
    desk.windows[30].excludedFromCapture = c.excluded;
    desk.windowAt = [&](int, int) { return c.under; };
    EXPECT_EQ(WindowAtPointNote(desk, 5, 5), c.note);
  }
  // Another window of the program in front is not another program.
  TFakeActingDesk desk;
  ThreeWindows(desk);
  desk.windows[21] = {"Find", "Dialog", "editor.exe", 2};
  desk.windowAt = [](int, int) { return TDeskWindow{21}; };
  EXPECT_EQ(WindowAtPointNote(desk, 5, 5), "");
}

TEST(InputGuards, StepsBecomeInput) {
  const struct {
    std::string what;
    TAgentAction action;
    Events events;  // without moves and 1 ms glide sleeps
  } cases[] = {
      {"click", {"click", 100, 50}, {"sleep 80", "down left", "sleep 35", "up left"}},
      {"right click", {"right_click", 100, 50}, {"sleep 80", "down right", "sleep 35", "up right"}},
      {"middle click", {"middle_click", 100, 50}, {"sleep 80", "down middle", "sleep 35", "up middle"}},
      {"double click: a click, 90 ms, a left click",
       {"double_click", 100, 50, "screen", "", "", "right"},
       {"sleep 80", "down left", "sleep 35", "up left", "sleep 90", "down left", "sleep 35", "up left"}},
      {"mouse down", {"mouse_down", 0, 0, "screen", "", "", "right"}, {"down right"}},
      {"mouse up", {"mouse_up", 0, 0, "screen", "", "", "middle"}, {"up middle"}},
      {"scroll up 3", {"scroll_v", 0, 0, "screen", "", "", "left", 3}, {"wheel 360"}},
      {"scroll left 3", {"scroll_h", 0, 0, "screen", "", "", "left", -3}, {"hwheel -360"}},
      {"key", {"key", 0, 0, "screen", "", "alt+f4"}, {"key 18 down", "key 115 down", "sleep 100", "key 115 up",
                                                     "key 18 up"}},
      {"key down", {"key_down", 0, 0, "screen", "", "shift"}, {"key 16 down"}},
      {"wait below 1 waits a second", {"wait", 0, 0, "screen", "", "", "left", 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    ThreeWindows(desk);
    TInputGuards guards;
    EXPECT_TRUE(SendAgentAction(desk, guards, c.action));
    if (c.action.kind == "wait") {
      EXPECT_EQ(desk.events.size(), 34u);  // 33 slices of 30 ms and one of 10
    } else {
      EXPECT_EQ(desk.WithoutMoves(), c.events);
    }
    EXPECT_FALSE(guards.inputBlocked);
  }
}

TEST(InputGuards, WithheldInput) {
  const struct {
    std::string what;
    TDeskWindow foreground;
    TDeskWindow underCursor;
    TDeskWindow intruder;
    std::string kind;
    bool sent;
    bool own, intruderHit;
  } cases[] = {
      {"our own window in front: nothing typed", 10, 20, 0, "type", false, true, false},
      {"a click that would land on our window", 20, 10, 0, "click", false, true, false},
      {"keys while an intruder holds the front", 30, 30, 30, "key", false, false, true},
      {"a click on the intruder", 30, 30, 30, "click", false, false, true},
      {"a click beside the intruder goes through", 30, 20, 30, "click", true, false, false},
      {"a release is never withheld by an intruder", 30, 30, 30, "mouse_up", true, false, false},
      {"a key held down while our window is in front", 10, 20, 0, "key_down", false, true, false},
      {"a scroll over our window", 20, 10, 0, "scroll_v", false, true, false},
      {"a scroll while our window is in front", 10, 20, 0, "scroll_h", false, true, false},
      {"a scroll over the intruder", 30, 30, 30, "scroll_v", false, false, true},
      {"a scroll beside the intruder goes through", 30, 20, 30, "scroll_v", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFakeActingDesk desk;
    ThreeWindows(desk);
    desk.foreground = c.foreground;
    desk.windowAt = [&](int, int) { return c.underCursor; };
    TInputGuards guards;
    guards.intruder = c.intruder;
    TAgentAction action{c.kind, 100, 50, "screen", "abc", "ctrl+s"};
    EXPECT_EQ(SendAgentAction(desk, guards, action), c.sent);
    EXPECT_EQ(guards.ownWindowInFront, c.own);
    EXPECT_EQ(guards.intruderHit, c.intruderHit);
    const Events pressed = desk.EventsWithout({"move", "sleep"});
    if (!c.sent) {
      EXPECT_TRUE(pressed.empty()) << desk.Joined(pressed);
    }
  }
}

TEST(InputGuards, InputIntoAnElevatedWindowIsStillSentButNoted) {
  TFakeActingDesk desk;
  ThreeWindows(desk);
  desk.probes[2] = {false, kErrorAccessDenied};
  TInputGuards guards;
  EXPECT_TRUE(SendAgentAction(desk, guards, {"click", 100, 50}));
  EXPECT_TRUE(guards.inputBlocked);
  EXPECT_EQ(desk.EventsWithout({"move", "sleep"}), (Events{"down left", "up left"}));
}

TEST(InputGuards, ElevatedRestartKeepsTheArgumentsQuoted) {
  using Args = std::vector<std::string>;
  const struct {
    Args arguments;
    std::string parameters;
  } cases[] = {
      {{}, "\"--restart-elevated\""},
      {{"-shot"}, "\"-shot\" \"--restart-elevated\""},
      {{"--beside=C:\\My Files\\", "--restart-elevated", "x"},
       "\"--beside=C:\\My Files\\\\\" \"x\" \"--restart-elevated\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\" \"--restart-elevated\""},
      {{""}, "\"\" \"--restart-elevated\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(ElevatedRestartParameters(c.arguments), c.parameters);
  }
}

}  // namespace
