/*
 * Turns the download engine's job list and status into the compact JSON text the page parses,
 * works out the overall percent, and keeps a sliding-window speed meter. DownloadRowsText appends
 * members in a fixed order through AppendMember, which decides whether a comma is needed from the
 * last character written. The engine feeds DownloadSpeedMeter::Sample with byte counts over time
 * and calls Restart at a pause or a new file; the resulting speed goes into DownloadStatus and
 * from there into "spd" and "eta".
 */
#include "models/download_progress.h"

#include <cmath>

namespace {

// Pausing changes only rows that are downloading; every state other than the three named reads
// "queue".
const char* StateWord(const TDLJob& job, bool paused) {
  switch (job.State) {
    case TDLJob::kDownloading: return paused ? "paused" : "downloading";
    case TDLJob::kVerifying: return "verifying";
    case TDLJob::kReady: return "ready";
    default: return "queue";
  }
}

// `"name":value` after a comma, unless it opens its object. Values are
// written as they are: numbers, true/false, or text already quoted.
void AppendMember(std::string& out, std::string_view name, std::string_view value) {
  // out must not be empty. Every call here follows an opening '{' or an earlier member.
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += value;
}

std::string Quoted(std::string_view text) { return '"' + EscapeRowText(text) + '"'; }

}  // namespace

// Control characters and non-ASCII bytes pass through unchanged.
std::string EscapeRowText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string DownloadRowsText(const TDLJobs& jobs, const DownloadStatus& status) {
  std::string out = "{\"rows\":[";
  int64_t total = 0;
  int64_t done = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const TDLJob& job = jobs[i];
    out += i > 0 ? ",{" : "{";
    AppendMember(out, "n", Quoted(job.Name));
    AppendMember(out, "d", std::to_string(job.Done));
    AppendMember(out, "t", std::to_string(job.Total));
    AppendMember(out, "s", Quoted(StateWord(job, status.paused)));
    out += '}';
    total += job.Total;
    done += job.Done;
  }
  out += ']';
  const int64_t left = total - done;
  // Seconds left are the bytes left divided by the speed, for example 3'000'000 bytes at 1'000'000
  // B/s gives 3. The value is -1 at 1 B/s or below, or when nothing is left.
  const int64_t eta = status.speed > 1 && left > 0 ? std::llround(static_cast<double>(left) / status.speed) : -1;
  AppendMember(out, "spd", std::to_string(std::llround(status.speed)));
  // Whole seconds, truncated.
  AppendMember(out, "el", std::to_string(status.elapsed_ms / 1000));
  AppendMember(out, "eta", std::to_string(eta));
  AppendMember(out, "pa", status.paused ? "true" : "false");
  AppendMember(out, "re", Quoted(status.retry_message));
  AppendMember(out, "le", Quoted(status.last_error));
  AppendMember(out, "rt", std::to_string(status.retries));
  out += '}';
  return out;
}

int DownloadPercent(const TDLJobs& jobs) {
  int64_t total = 0;
  int64_t done = 0;
  for (const TDLJob& job : jobs) {
    total += job.Total;
    done += job.Done;
  }
  if (total < 1) return -1;
  // For example, 1 of 3 bytes done gives 33.
  return static_cast<int>(std::llround(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

void DownloadSpeedMeter::Sample(int64_t now_ms, int64_t done) {
  // The first sample only sets the reference point; no speed is computed yet.
  if (!sampling_) {
    sampling_ = true;
    last_ = {now_ms, done};
    return;
  }
  // A sample under 500 ms after the last kept one is dropped. last_ is not moved, so the spacing
  // is always measured from the last kept sample.
  if (now_ms - last_.ms < 500) return;
  // The ring receives the previous point, not the current one.
  ring_[next_] = last_;
  next_ = (next_ + 1) % kRing;
  if (fill_ < kRing) ++fill_;
  // The oldest sample still inside the window; the ring's oldest entry sits at
  // `next_` once it is full, at 0 before.
  Point from{now_ms, done};
  const int oldest = fill_ < kRing ? 0 : next_;
  for (int i = 0; i < fill_; ++i) {
    const Point& point = ring_[(oldest + i) % kRing];
    // This is the first point in age order younger than 10 s. If there is none, from stays at now
    // and the speed keeps its old value.
    if (now_ms - point.ms < 10'000) {
      from = point;
      break;
    }
  }
  // For example, from 2'000 ms and 0 bytes to 3'000 ms and 500'000 bytes gives 500'000 B/s.
  if (now_ms - from.ms >= 400) speed_ = static_cast<double>(done - from.bytes) * 1000.0 / static_cast<double>(now_ms - from.ms);
  last_ = {now_ms, done};
}

void DownloadSpeedMeter::Restart() {
  speed_ = 0;
  fill_ = 0;
  // The old points stay in ring_, but with fill_ at 0 none of them is read again.
  next_ = 0;
  sampling_ = false;
}
