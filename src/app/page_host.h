// TPageHost: what shows the chat page and carries the two channels between the
// page and the native side — script calls into the page, and the web messages
// the page posts back. Two hosts implement it: the embedded web view, and the
// loopback bridge that serves the same page files to a browser.
//
// Threads: every member is called on the main thread, and every event is
// delivered on the main thread (a host that receives things elsewhere hands
// them over with PostToMainThread).
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

struct TPageHostEvents {
  // The page finished a load (the first one and every reload).
  std::function<void()> onPageLoaded;
  // One web message as the page posted it (a JSON text; not checked here).
  std::function<void(const std::string& message)> onMessage;
  // The view got the keyboard focus.
  std::function<void()> onGotFocus;
  // The user changed the zoom inside the view (for instance Ctrl + wheel).
  std::function<void(double factor)> onZoomChanged;
};

class TPageHost {
 public:
  virtual ~TPageHost() = default;

  // Set before Open; the events of a host without them are dropped.
  virtual void SetEvents(TPageHostEvents events) = 0;
  // Starts showing the page (navigates the view, or starts serving).
  virtual Status Open() = 0;
  // Runs one page call (a short script). False when no page is attached.
  virtual bool RunScript(const std::string& call) = 0;

  virtual double ZoomFactor() const = 0;
  virtual void SetZoomFactor(double factor) = 0;
  // Gives the view the keyboard focus (a no-op where the page lives in a browser).
  virtual void Focus() = 0;
  // Hides or shows the view inside the window (files dragged over a hidden
  // view land on the window itself).
  virtual void SetVisible(bool visible) = 0;
};
