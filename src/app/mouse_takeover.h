// Handing control back when the user takes the mouse during a task: the main
// window's 100 ms timer feeds every tick's cursor position in, and the first
// time the user has kept moving the mouse for 1.5 s the task is to be stopped.
// After that, nothing more happens until the task ends or is paused (the rule
// stops applying, which resets it). Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "screen/bgra_frame.h"

inline constexpr char kMouseTakeoverText[] =
    "Stopped \xE2\x80\x94 you moved the mouse, so I handed control back to you. Tell me when to continue.";

struct TTakeoverTick {
  // A task runs and is not stopping, the "mouseTakeover" setting is on and the
  // session is not paused.
  bool applies = false;
  ScreenPoint cursor;
  int64_t nowMs = 0;
  int64_t lastAgentMoveMs = 0;  // the agent's own last pointer move (same clock), 0 for none
};

class TMouseTakeover {
 public:
  static constexpr int64_t kMinSquaredMove = 2025;  // 45 pixels per tick
  static constexpr int64_t kOwnMoveMs = 1000;       // the agent's moves are followed by its own settling
  static constexpr int64_t kHoldMs = 1499;          // moving longer than this takes control

  // True on the tick that takes control back: stop the task and tell the user.
  bool Tick(const TTakeoverTick& tick);
  bool Stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
  std::optional<int64_t> start_;
  std::optional<ScreenPoint> last_;
};
