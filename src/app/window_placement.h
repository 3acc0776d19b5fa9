// Where the main window goes: the stored bounds worth restoring, the place
// beside a window named on the command line, docking beside the companion
// program, and stepping out of the way of the task's program. Pure rules over
// rectangles of the virtual screen (physical pixels, left/top/width/height);
// the window code reads the desktop and applies the answers. Main thread.
//
// "Visible" rectangles are what the user sees of a window: on Windows 10 and
// later a window's outer rectangle includes invisible resize borders, and
// edges are meant to meet where they show.
#pragma once

#include <optional>
#include <vector>

#include "screen/bgra_frame.h"

inline int32_t RightOf(const ScreenRect& r) { return r.left + r.width; }
inline int32_t BottomOf(const ScreenRect& r) { return r.top + r.height; }
bool ContainsPoint(const ScreenRect& r, int32_t x, int32_t y);
bool RectsOverlap(const ScreenRect& a, const ScreenRect& b);
bool RectInside(const ScreenRect& inner, const ScreenRect& outer);

// Stored bounds are applied only when at least 320 x 240 and their centre
// lies on one of the monitors.
bool StoredBoundsUsable(const ScreenRect& stored, const std::vector<ScreenRect>& monitors);

// The visible top-left for the main window (of visible size `ownWidth` x
// `ownHeight`) beside `other` (visible): left edge on the other's right edge,
// centred vertically on it, then kept inside `workArea` (up first, then down
// to its top). Nothing when it would reach past the virtual screen's right edge.
std::optional<ScreenPoint> BesidePosition(const ScreenRect& other, int32_t ownWidth, int32_t ownHeight,
                                          const ScreenRect& workArea, const ScreenRect& virtualScreen);

// Docking beside the companion: what the window code saw this tick.
struct TDockFacts {
  bool targetFound = false;  // the companion's window was found and its region is at least 40 x 40
  ScreenRect targetRegion;   // the window with its pop-ups, clipped to the virtual screen
  bool mainShown = false;    // the main window is visible and not minimised
  bool forced = false;       // Show docks with force
  // The foreground window is another window of the companion's program (not a
  // menu), with its visible rectangle.
  bool foregroundIsOtherProgramWindow = false;
  ScreenRect foregroundRect;
  bool foregroundIsTarget = false;
  bool foregroundIsMain = false;
};

enum class TDockAction {
  None,
  CompanionGone,     // quit: the companion is no longer there
  DockBehindAnchor,  // main window behind the anchor, at `rect`
  TargetBehindMain,  // the companion's window goes behind the main window
};

struct TDockDecision {
  TDockAction action = TDockAction::None;
  bool anchorIsForeground = false;  // the anchor is the foreground window of the program, not its main window
  ScreenRect rect;  // DockBehindAnchor: the main window's visible rectangle
};

// `ownVisible`: the main window's visible rectangle now (its width is kept).
TDockDecision DecideDocking(const TDockFacts& facts, const ScreenRect& ownVisible, const ScreenRect& virtualScreen);

// The visible rectangle beside `region`: left edge on its right edge (moved
// left when it would cross the virtual screen's right edge), its top and
// height, the width kept.
ScreenRect DockedRect(const ScreenRect& region, int32_t ownWidth, const ScreenRect& virtualScreen);

// Moving out of the way of the task's program window `foreground` that
// overlaps the main window `own`: the visible top-left with the smallest move
// among right of, left of, below and above it (each only inside the virtual
// screen; ties keep the earlier). When none fits, the right side when the
// screen has room there, else the left, kept inside the virtual screen.
ScreenPoint OutOfTheWayPosition(const ScreenRect& own, const ScreenRect& foreground, const ScreenRect& virtualScreen);
