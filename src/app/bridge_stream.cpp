/*
 * Formats server-sent events and queues them for one page's connection thread. Push and End change
 * the queue under the mutex and then wake Take, which waits on the condition variable, takes the
 * whole queue at once and resets the byte count. Once the stream has ended, the queue stays empty
 * and every later Push and Take gets nothing.
 */
#include "app/bridge_stream.h"

#include <chrono>

std::string FormatPageEvent(std::string_view name, std::string_view data, uint64_t id) {
  std::string event;
  event.reserve(data.size() + name.size() + 40);
  if (id != 0) event.append("id: ").append(std::to_string(id)).append("\n");
  if (!name.empty()) event.append("event: ").append(name).append("\n");
  size_t start = 0;
  for (;;) {
    const size_t end = data.find_first_of("\r\n", start);
    // When no break remains, end is npos and substr takes the rest of the data. Example: "a\r\nb"
    // yields "data: a" and "data: b", with the CR LF pair skipped as one break.
    event.append("data: ").append(data.substr(start, end - start)).append("\n");
    if (end == std::string_view::npos) break;
    start = end + (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1);
  }
  event.append("\n");
  return event;
}

TBridgeStream::TBridgeStream(std::string loadId, size_t maxQueuedBytes)
    : loadId_(std::move(loadId)), maxQueuedBytes_(maxQueuedBytes) {}

bool TBridgeStream::Push(std::string event) {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (queuedBytes_ + event.size() > maxQueuedBytes_) {
      ended_ = true;  // the browser stopped reading: better a reconnect than unbounded memory
      queued_.clear();
    } else {
      queuedBytes_ += event.size();
      queued_.push_back(std::move(event));
      queued = true;
    }
  }
  changed_.notify_all();
  return queued;
}

void TBridgeStream::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queued_.clear();
  }
  changed_.notify_all();
}

bool TBridgeStream::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::vector<std::string> TBridgeStream::Take(int waitMs) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return ended_ || !queued_.empty(); });
  std::vector<std::string> taken;
  if (ended_) return taken;
  taken.swap(queued_);
  queuedBytes_ = 0;
  return taken;
}
