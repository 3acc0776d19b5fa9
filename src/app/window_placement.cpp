#include "app/window_placement.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int32_t kMinStoredWidth = 320;
constexpr int32_t kMinStoredHeight = 240;
constexpr int32_t kMinAnchorWidth = 120;  // more than this
constexpr int32_t kMinAnchorHeight = 80;

// Keeps [start, start + size) inside [low, high), the low edge winning when it cannot fit.
int32_t KeepInside(int32_t start, int32_t size, int32_t low, int32_t high) {
  if (start + size > high) start = high - size;
  if (start < low) start = low;
  return start;
}

}  // namespace

bool ContainsPoint(const ScreenRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < RightOf(r) && y >= r.top && y < BottomOf(r);
}

bool RectsOverlap(const ScreenRect& a, const ScreenRect& b) {
  return !a.empty() && !b.empty() && a.left < RightOf(b) && b.left < RightOf(a) && a.top < BottomOf(b) &&
         b.top < BottomOf(a);
}

bool RectInside(const ScreenRect& inner, const ScreenRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && RightOf(inner) <= RightOf(outer) &&
         BottomOf(inner) <= BottomOf(outer);
}

bool StoredBoundsUsable(const ScreenRect& stored, const std::vector<ScreenRect>& monitors) {
  if (stored.width < kMinStoredWidth || stored.height < kMinStoredHeight) return false;
  const int32_t x = stored.left + stored.width / 2;
  const int32_t y = stored.top + stored.height / 2;
  return std::any_of(monitors.begin(), monitors.end(), [&](const ScreenRect& m) { return ContainsPoint(m, x, y); });
}

std::optional<ScreenPoint> BesidePosition(const ScreenRect& other, int32_t ownWidth, int32_t ownHeight,
                                          const ScreenRect& workArea, const ScreenRect& virtualScreen) {
  const int32_t x = RightOf(other);
  int32_t y = other.top + (other.height - ownHeight) / 2;
  if (y + ownHeight > BottomOf(workArea)) y = BottomOf(workArea) - ownHeight;
  if (y < workArea.top) y = workArea.top;
  if (x + ownWidth > RightOf(virtualScreen)) return std::nullopt;
  return ScreenPoint{x, y};
}

ScreenRect DockedRect(const ScreenRect& region, int32_t ownWidth, const ScreenRect& virtualScreen) {
  int32_t x = RightOf(region);
  if (x + ownWidth > RightOf(virtualScreen)) x = RightOf(virtualScreen) - ownWidth;
  return {x, region.top, ownWidth, region.height};
}

TDockDecision DecideDocking(const TDockFacts& facts, const ScreenRect& ownVisible, const ScreenRect& virtualScreen) {
  TDockDecision decision;
  if (!facts.targetFound) {
    decision.action = TDockAction::CompanionGone;
    return decision;
  }
  if (!facts.mainShown) return decision;
  ScreenRect region = facts.targetRegion;
  // A dialog or second window of the program in front becomes the anchor, so
  // the main window follows what the user is working in.
  const bool foregroundAnchor = facts.foregroundIsOtherProgramWindow && facts.foregroundRect.width > kMinAnchorWidth &&
                                facts.foregroundRect.height > kMinAnchorHeight;
  if (foregroundAnchor) region = facts.foregroundRect;
  if (facts.forced || foregroundAnchor || facts.foregroundIsTarget) {
    decision.action = TDockAction::DockBehindAnchor;
    decision.anchorIsForeground = foregroundAnchor;
    decision.rect = DockedRect(region, ownVisible.width, virtualScreen);
  } else if (facts.foregroundIsMain) {
    decision.action = TDockAction::TargetBehindMain;
  }
  return decision;
}

ScreenPoint OutOfTheWayPosition(const ScreenRect& own, const ScreenRect& foreground, const ScreenRect& virtualScreen) {
  const std::array<ScreenPoint, 4> candidates = {{
      {RightOf(foreground), own.top},
      {foreground.left - own.width, own.top},
      {own.left, BottomOf(foreground)},
      {own.left, foreground.top - own.height},
  }};
  std::optional<ScreenPoint> best;
  int64_t bestDistance = 0;
  for (const ScreenPoint& p : candidates) {
    if (!RectInside({p.x, p.y, own.width, own.height}, virtualScreen)) continue;
    const int64_t dx = p.x - own.left;
    const int64_t dy = p.y - own.top;
    const int64_t distance = dx * dx + dy * dy;
    if (!best || distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  if (best) return *best;
  const bool roomOnRight = RightOf(virtualScreen) - RightOf(foreground) >= own.width;
  const int32_t x = roomOnRight ? RightOf(foreground) : foreground.left - own.width;
  return {KeepInside(x, own.width, virtualScreen.left, RightOf(virtualScreen)),
          KeepInside(own.top, own.height, virtualScreen.top, BottomOf(virtualScreen))};
}
