// The start-up splash: the "SPLASH" picture of the program's resources in a
// borderless, topmost, per-pixel-alpha window centred on the screen, shown
// until the chat page has loaded (at least 1.4 s, at most 12 s) and then faded
// out. A splash that cannot be made is silently left out. Main thread only.
#pragma once

#include <memory>

class TSplash {
 public:
  TSplash();
  ~TSplash();
  TSplash(const TSplash&) = delete;
  TSplash& operator=(const TSplash&) = delete;

  // False (and nothing shown) when the picture cannot be loaded or the window made.
  bool Show();
  // The one close (later calls do nothing). Returns at once: the 25 ms timer
  // keeps the splash until it has been shown 1.4 s, fades it out and destroys
  // it. Waiting in here instead would process window messages in the middle of
  // the caller's work (the page's load steps), and a task sent from the page
  // at that moment would start before the settings reach the session.
  void Close();
  bool Showing() const;
  // The 25 ms timer: closes once the splash has been up for the safety limit
  // (the page never loaded); while closing, holds and then fades it.
  void Tick();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
