// TModelDownloader: fetches a list of files one after another on its own
// thread. Partial files (".part" beside the target) are resumed with range
// requests, a failing file is tried five times with growing pauses, digests
// are verified, finished files moved into place and zip packs unpacked.
// Progress rows for the page go out at most every 250 ms.
//
// The owner's thread creates it, toggles pause, cancels and waits for it. The
// callbacks run on the owner's thread: the downloader hands each call to the
// poster, which queues it there (PostToMainThread for the main window).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "models/download_job.h"

// Time-outs and pauses of the engine; tests shorten them.
struct DownloadSettings {
  int connect_timeout_ms = 15'000;
  int io_timeout_ms = 20'000;  // longest wait for the server's next bytes
  // Pauses after the first, second, third and fourth failed attempt of a file.
  std::vector<int> retry_pauses_ms = {2'000, 5'000, 10'000, 20'000};
  // Test seam: a write that would take a ".part" file past this many bytes
  // fails the way a full disk does. Negative: off.
  int64_t disk_full_after_bytes = -1;
};

class TModelDownloader {
 public:
  using ProgressHandler = std::function<void(std::string rows, int percent)>;
  using DoneHandler = std::function<void(bool ok, std::string error)>;
  // Queues a call to run on the owner's thread.
  using Poster = std::function<void(std::function<void()>)>;

  // Copies the jobs and starts at once.
  TModelDownloader(TDLJobs jobs, ProgressHandler on_progress, DoneHandler on_done, Poster post,
                   DownloadSettings settings = {});
  // Joins a thread that has finished; one still running (abandoned at exit)
  // is left to end by itself and keeps what it needs alive.
  ~TModelDownloader();
  TModelDownloader(const TModelDownloader&) = delete;
  TModelDownloader& operator=(const TModelDownloader&) = delete;

  void SetPaused(bool paused);
  bool Paused() const;
  // Stops the download as soon as possible: sets the cancel flag, shuts the
  // current connection down (a blocked read ends at once), and waits up to
  // 40 x 50 ms for the thread to finish. OnDone still arrives, with "cancelled".
  void Cancel();
  // True once the thread has done its work (its last call is queued).
  bool Finished() const;
  // Waits for the thread to end. The done handler may call it: the thread
  // ends right after it queues OnDone.
  void Wait();
  // From now on no callback reaches the owner, not even one already queued:
  // for an owner that goes away before the thread ends.
  void ClearCallbacks();

  struct Shared;  // what the thread and the owner share

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

struct DownloadOutcome {
  bool ok = false;
  std::string error;  // OnDone's text when not ok
};

// Runs a downloader to its end on the calling thread, which must be the main
// thread of the hand-over (InitMainThread, base/main_thread.h) and pumps it
// meanwhile: for the command line and the benchmark. Progress calls reach
// `on_progress` on this thread.
DownloadOutcome RunDownloaderHere(TDLJobs jobs, TModelDownloader::ProgressHandler on_progress,
                                  DownloadSettings settings = {});
