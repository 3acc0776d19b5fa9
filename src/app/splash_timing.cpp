#include "app/splash_timing.h"

#include <algorithm>

void TSplashTiming::Shown(int64_t nowMs) {
  phase_ = TSplashPhase::Shown;
  shownAt_ = nowMs;
  opacity_ = 255;
}

bool TSplashTiming::SafetyDue(int64_t nowMs) const {
  return phase_ == TSplashPhase::Shown && nowMs - shownAt_ >= kSafetyMs;
}

bool TSplashTiming::BeginClose() {
  if (phase_ != TSplashPhase::Shown) return false;
  phase_ = TSplashPhase::Holding;
  return true;
}

int64_t TSplashTiming::HoldRemaining(int64_t nowMs) {
  if (phase_ != TSplashPhase::Holding) return 0;
  const int64_t remaining = kMinShownMs - (nowMs - shownAt_);
  if (remaining > 0) return remaining;
  phase_ = TSplashPhase::Fading;
  return 0;
}

int TSplashTiming::FadeStep() {
  if (phase_ != TSplashPhase::Fading) return opacity_;
  opacity_ = std::max(0, opacity_ - kFadeStep);
  if (opacity_ == 0) phase_ = TSplashPhase::Gone;
  return opacity_;
}

void PremultiplyAlpha(BgraView picture) {
  for (int y = 0; y < picture.height; ++y) {
    uint8_t* p = picture.Row(y);
    for (int x = 0; x < picture.width; ++x, p += 4) {
      const unsigned alpha = p[3];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * alpha / 255);
    }
  }
}
