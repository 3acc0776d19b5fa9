// The splash window's clock: shown at start-up without arguments, closed once
// the chat page has loaded (or after a 12 s safety limit when it never does),
// but never before it has been up for 1.4 s, then faded out in steps of 16 of
// opacity every 25 ms. A small state object the Win32 splash drives; main
// thread.
#pragma once

#include <cstdint>

#include "screen/bgra_frame.h"

enum class TSplashPhase { Hidden, Shown, Holding, Fading, Gone };

class TSplashTiming {
 public:
  static constexpr int64_t kMinShownMs = 1400;
  static constexpr int64_t kSafetyMs = 12000;
  static constexpr int kTickMs = 25;       // the timer: safety limit, hold and fade steps
  static constexpr int kFadeStep = 16;

  void Shown(int64_t nowMs);
  // The 25 ms timer: true once it has been shown for the safety limit.
  bool SafetyDue(int64_t nowMs) const;
  // The one close: false when not shown, or already closing or gone.
  bool BeginClose();
  // While holding: milliseconds still to wait before fading (0 moves to fading).
  int64_t HoldRemaining(int64_t nowMs);
  // One fade step; returns the new opacity. Reaching 0 makes it gone.
  int FadeStep();
  int Opacity() const { return opacity_; }
  TSplashPhase Phase() const { return phase_; }

 private:
  TSplashPhase phase_ = TSplashPhase::Hidden;
  int64_t shownAt_ = 0;
  int opacity_ = 255;
};

// Premultiplies a straight-alpha BGRA picture in place (each colour channel
// times alpha over 255), as per-pixel alpha layered windows need.
void PremultiplyAlpha(BgraView picture);
