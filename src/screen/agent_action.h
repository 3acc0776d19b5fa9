// Sending one low-level input step (TAgentAction) with the input guards:
// input into an elevated window is noted (Windows drops it silently), input
// into this program's own window is withheld, and keys or a click that would
// land in a window that came to the front while the brain was deciding (the
// intruder) are withheld too. The guard state lives for one screen action.
// Portable over TActingDesk. Task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/acting_desk.h"

// One low-level input step.
struct TAgentAction {
  // "click", "double_click", "right_click", "middle_click", "mouse_move",
  // "mouse_down", "mouse_up", "type", "key", "key_down", "key_up",
  // "scroll_v", "scroll_h", "wait"
  std::string kind;
  int32_t x = 0;  // screen point
  int32_t y = 0;
  std::string space = "screen";
  std::string text;  // text to type
  std::string keys;  // a key combination or a comma-separated sequence
  std::string button = "left";
  // Wheel notches for the scrolls (positive: up, or right), milliseconds for "wait".
  int32_t amount = 0;
};

// What the guards found during one screen action.
struct TInputGuards {
  std::string otherWindow;        // the window that was really under the click point
  bool inputBlocked = false;      // the foreground window runs elevated
  bool ownWindowInFront = false;  // the input would have gone into this program's window
  TDeskWindow intruder = 0;       // a window that took the front while the brain decided
  bool intruderHit = false;       // input was withheld because of it
  bool pasteFailed = false;       // "type": the clipboard could not take the text, nothing was typed
  std::string elevationProbe;     // the elevation probe's last reason
  const std::atomic<bool>* stop = nullptr;  // ends waits early
};

// Whether input into the window would be dropped because its process runs
// with higher rights; the reason lands in guards.elevationProbe.
bool ForegroundElevated(TActingDesk& desk, TDeskWindow window, TInputGuards& guards);
// The name of the window really under a point when it belongs to another
// program than the one in front (its title, class, or "another window"), with
// a remark when it is hidden from screenshots; "" otherwise.
std::string WindowAtPointNote(TActingDesk& desk, int x, int y);
// The window under the mouse pointer belongs to this program.
bool CursorOverOwnWindow(TActingDesk& desk);
// The intruder is under the mouse pointer (sets intruderHit).
bool IntruderUnderCursor(TActingDesk& desk, TInputGuards& guards);

// Sends the step; false when a guard withheld it.
bool SendAgentAction(TActingDesk& desk, TInputGuards& guards, const TAgentAction& action);

// The parameters of the elevated restart: the program's own arguments (without
// the program name), each in double quotes, without an earlier
// "--restart-elevated", then "--restart-elevated".
std::string ElevatedRestartParameters(const std::vector<std::string>& arguments);
