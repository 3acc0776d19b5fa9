// One connected page's event stream. The main thread queues events (script
// calls, zoom) and returns at once; the stream's own connection thread takes
// them and writes them, so a slow or stalled browser never holds the main
// thread. A stream that falls far behind is ended rather than grown without
// bound; the page then reconnects.
//
// Threads: Push and End from any thread; Take on the connection thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One server-sent event: "event: <name>" when a name is given, then each line
// of `data` (split at CR LF, CR or LF) as its own "data:" line, then a blank
// line. The page's event source joins the lines again with LF. A non-zero
// `id` goes first as the "id:" line the event source sends back when it
// reconnects.
std::string FormatPageEvent(std::string_view name, std::string_view data, uint64_t id = 0);

class TBridgeStream {
 public:
  explicit TBridgeStream(std::string loadId, size_t maxQueuedBytes = 32u << 20);
  TBridgeStream(const TBridgeStream&) = delete;
  TBridgeStream& operator=(const TBridgeStream&) = delete;

  // The page load this stream belongs to (the "load" id the page sent).
  const std::string& LoadId() const { return loadId_; }

  // Queues a formatted event. False once the stream has ended; a push that
  // would pass the queue's limit ends it.
  bool Push(std::string event);
  // Ends the stream: the writer stops at its next look and pushes fail.
  void End();
  bool Ended() const;
  // Waits up to waitMs for events and takes every queued one; empty when none
  // came or the stream ended.
  std::vector<std::string> Take(int waitMs);

 private:
  const std::string loadId_;
  const size_t maxQueuedBytes_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> queued_;
  size_t queuedBytes_ = 0;
  bool ended_ = false;
};
