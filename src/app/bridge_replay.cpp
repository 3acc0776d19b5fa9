/*
 * Numbers every call sent to the current page load and keeps its formatted events, oldest first,
 * within a byte limit, so that a reconnecting page gets just what it missed. The counter keeps
 * running across loads, so ids never repeat, and Since refuses whenever the kept events cannot
 * fill the gap.
 */
#include "app/bridge_replay.h"

#include <charconv>

#include "app/bridge_stream.h"

void TBridgeReplay::StartLoad() {
  sent_.clear();
  keptBytes_ = 0;
  firstOfLoad_ = nextSeq_;
  lost_ = false;
}

std::string TBridgeReplay::Add(const std::string& call) {
  const uint64_t seq = nextSeq_++;
  std::string event = FormatPageEvent("", call, seq);
  keptBytes_ += event.size();
  sent_.push_back({seq, event});
  while (keptBytes_ > maxKeptBytes_ && !sent_.empty()) {
    keptBytes_ -= sent_.front().event.size();
    sent_.pop_front();
  }
  return event;
}

std::optional<std::vector<std::string>> TBridgeReplay::Since(uint64_t lastSeen) const {
  if (lost_) return std::nullopt;
  // An id from before this load (another page's, or made up) cannot be mended.
  if (lastSeen != 0 && (lastSeen < firstOfLoad_ || lastSeen >= nextSeq_)) return std::nullopt;
  const uint64_t wanted = lastSeen == 0 ? firstOfLoad_ : lastSeen + 1;
  // Example: with ids 5..9 kept, a lastSeen of 3 gives wanted 4, which is below the front id 5, so
  // the page must reload. A lastSeen of 9 gives wanted 10: nothing was missed and the list is
  // empty.
  if (wanted < nextSeq_ && (sent_.empty() || sent_.front().seq > wanted)) return std::nullopt;
  std::vector<std::string> events;
  for (const TSent& sent : sent_) {
    if (sent.seq >= wanted) events.push_back(sent.event);
  }
  return events;
}

uint64_t ParseLastEventId(const std::string& header) {
  uint64_t value = 0;
  const char* end = header.data() + header.size();
  const auto [ptr, error] = std::from_chars(header.data(), end, value);
  return error == std::errc() && ptr == end ? value : 0;
}
