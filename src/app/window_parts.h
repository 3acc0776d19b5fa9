// Parts the main window is assembled from that other parts of the program
// provide: the page side (TMainPage), and the local model servers and
// downloads as the window sees them. Each is made through one function here,
// so the window does not change when a part arrives or is replaced. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/window_page.h"

// The page side of the main window over `host` (the window runs without a
// page when this gives none).
std::unique_ptr<TWindowPage> MakeWindowPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window,
                                            const std::string& agentFolder);

// The local model servers and the download engine, as far as the window's
// closing and the page's checks need them.
class TModelRuntime {
 public:
  virtual ~TModelRuntime() = default;
  virtual bool BrainIsLocal() = 0;
  virtual bool GrounderIsLocal() = 0;
  virtual bool DownloadRunning() = 0;
  // The local brain's server object is missing or its model file does not exist.
  virtual bool LocalBrainMissing() = 0;
  // Exit: asks a running download to cancel, waiting up to 3000 ms.
  virtual void CancelDownloadForExit() = 0;
};
