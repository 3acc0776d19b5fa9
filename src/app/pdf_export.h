// HTML to PDF through a second, hidden web view of the same browser: the
// document writer's ".pdf" files. The view is made once, off screen at
// (6000, 0) with the size of an A4 page at 96 dpi (794 x 1123), on the first
// export; each export loads the HTML into it and prints the page to the file.
//
// Windows build only. Made and destroyed on the main thread; Export is called
// from a task thread and blocks it while the main thread does the view's
// work (called on the main thread, it keeps the message loop running while
// it waits).
#pragma once

#include <memory>
#include <string>

class TPageHost;

class TPdfExport {
 public:
  // `host`: the window's page host. Only the embedded web view can print; with
  // any other host (or none) every export fails at once, saying so.
  explicit TPdfExport(TPageHost* host);
  ~TPdfExport();
  TPdfExport(const TPdfExport&) = delete;
  TPdfExport& operator=(const TPdfExport&) = delete;

  // Writes `html` as a PDF file at `path`. Waits up to 10 s for the hidden
  // view and up to 30 s for the print. False when the file was not written;
  // `reason` (when given) then says why, and `unavailable` (when given) is set
  // when no view can be had at all (no web view host, or the hidden view
  // could not be made), as opposed to one export that went wrong.
  bool Export(const std::string& html, const std::string& path, std::string* reason = nullptr,
              bool* unavailable = nullptr);

  struct TShared;

 private:
  std::shared_ptr<TShared> shared_;
};
