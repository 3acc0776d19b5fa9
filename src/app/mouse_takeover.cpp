/*
 * Times how long the user keeps moving the cursor fast during a task, ignoring the agent's own
 * moves, and reports it once.
 */
#include "app/mouse_takeover.h"

bool TMouseTakeover::Tick(const TTakeoverTick& tick) {
  const std::optional<ScreenPoint> last = last_;
  last_ = tick.cursor;
  if (!tick.applies) {
    start_.reset();
    stopped_ = false;
    return false;
  }
  // The first tick after construction has only a position to measure from.
  if (stopped_ || !last) return false;
  const int64_t dx = tick.cursor.x - last->x;
  const int64_t dy = tick.cursor.y - last->y;
  const bool agentMoved = tick.lastAgentMoveMs != 0 && tick.nowMs - tick.lastAgentMoveMs < kOwnMoveMs;
  if (agentMoved || dx * dx + dy * dy < kMinSquaredMove) {
    start_.reset();
    return false;
  }
  if (!start_) start_ = tick.nowMs;
  // With 100 ms ticks, the tick 1500 ms after the first counting one is the first to stop the
  // task.
  if (tick.nowMs - *start_ <= kHoldMs) return false;
  stopped_ = true;
  start_.reset();
  return true;
}
