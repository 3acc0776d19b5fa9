// The calls sent to the current page load, numbered, so that an event source
// that comes back (the browser's own retry after a dropped connection or a
// stream that fell too far behind) is sent exactly what it missed. The store
// is bounded: when a page missed more than is kept, it cannot be mended call
// by call and is told to load again, which always starts from the full state.
//
// Threads: none of its own; the bridge calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class TBridgeReplay {
 public:
  explicit TBridgeReplay(size_t maxKeptBytes = 32u << 20) : maxKeptBytes_(maxKeptBytes) {}

  // A new page load: nothing sent so far belongs to it.
  void StartLoad();
  // Numbers `call`, keeps it and returns its event (with its "id:" line).
  std::string Add(const std::string& call);
  // A call that could not be sent or kept: a page that comes back has a gap.
  void MarkLost() { lost_ = true; }

  // The events after the one numbered `lastSeen` (0: the page saw none of
  // this load's), in order; nothing when some of them are no longer kept.
  std::optional<std::vector<std::string>> Since(uint64_t lastSeen) const;

 private:
  struct TSent {
    uint64_t seq;
    std::string event;
  };
  const size_t maxKeptBytes_;
  std::deque<TSent> sent_;
  size_t keptBytes_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t firstOfLoad_ = 1;  // the number the current load's first call got (or gets)
  bool lost_ = false;
};

// The number in a Last-Event-ID header; 0 when absent or not a number.
uint64_t ParseLastEventId(const std::string& header);
