#include "base/usage_record.h"

#include <chrono>
#include <thread>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace {

constexpr size_t kTimelineLimit = 40;
constexpr size_t kTimelineKeptHead = 20;
constexpr size_t kTasksLimit = 400;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

char EndLetter(const std::string& status) {
  if (status == "done") return 'd';
  if (status == "stopped") return 's';
  if (status == "error") return 'x';
  if (status == "stuck") return 'k';
  if (status == "limit") return 'l';
  return '?';
}

}  // namespace

struct TUsageRecord::State {
  mutable std::mutex lock;
  TUsageRecord::Clock clock;
  bool started = false;
  Json record;
  int64_t startMs = 0;
  int64_t turns = 0;
  int64_t brainMsSum = 0;
  int64_t taskTurns = 0;
  int64_t activeStartMs = 0;  // 0: no active period
  int64_t activeSeconds = 0;
  std::string pending;
};

TUsageRecord::TUsageRecord(std::string folder, Clock clock)
    : s_(new State), folder_(std::move(folder)), path_(JoinPath(folder_, "session.json")) {
  s_->clock = clock ? std::move(clock) : Clock(SteadyMs);
}

TUsageRecord::~TUsageRecord() { delete s_; }

namespace {

// Writes the record; the caller holds the lock.
void SaveLocked(TUsageRecord::State& s, const std::string& folder, const std::string& path) {
  const int64_t now = s.clock();
  s.record["seconds"] = (now - s.startMs) / 1000;
  if (s.turns > 0) s.record["stepAvgMs"] = s.brainMsSum / s.turns;
  s.record["turns"] = s.turns;
  if (Status made = MakeFolders(folder); !made) return;
  // Whole-file replacement: a crash leaves the last record, never half of one.
  if (Status written = WriteFileAtomic(path, s.record.Dump()); !written) {
    LogWarning("The usage record could not be written: " + written.error());
  }
}

}  // namespace

void TUsageRecord::Start() {
  std::lock_guard lock(s_->lock);
  State& s = *s_;
  s.pending.clear();
  if (auto previous = ReadFileBytes(path_, 1 << 20); previous.ok()) {
    // A previous record that is not a JSON object is dropped: it could not
    // travel as the "session" object anyway.
    const std::string text = Trim(*previous);
    auto parsed = Json::Parse(text);
    if (parsed.ok() && parsed->IsObject()) {
      const Json* sent = parsed->Find("sent");
      if (!sent || !sent->AsBool(false)) s.pending = parsed->Dump();
    }
  }
  s.startMs = s.clock();
  s.turns = s.brainMsSum = s.taskTurns = s.activeStartMs = s.activeSeconds = 0;
  s.record = Json::MakeObject();
  s.record["closed"] = false;
  s.record["end"] = "";
  s.record["stage"] = "start";
  s.record["tasks"] = "";
  s.record["features"] = Json::MakeObject();
  Json first = Json::MakeArray();
  first.Push(0);
  first.Push("start");
  s.record["timeline"] = Json::MakeArray({first});
  s.started = true;
  SaveLocked(s, folder_, path_);
}

#define USAGE_LOCKED                \
  std::lock_guard lock(s_->lock);   \
  State& s = *s_;                   \
  if (!s.started) return

void TUsageRecord::Event(const std::string& text) {
  USAGE_LOCKED;
  auto& timeline = s.record["timeline"].GetItems();
  // The first entries tell how the run began, the newest how it went on.
  if (timeline.size() > kTimelineLimit - 1) timeline.erase(timeline.begin() + kTimelineKeptHead);
  Json entry = Json::MakeArray();
  entry.Push((s.clock() - s.startMs) / 1000);
  entry.Push(text);
  timeline.push_back(std::move(entry));
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::Fact(const std::string& name, const Json& value) {
  USAGE_LOCKED;
  s.record[name] = value;
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::FactJson(const std::string& name, const std::string& jsonText) {
  auto parsed = Json::Parse(jsonText);
  if (!parsed.ok()) return;
  Fact(name, *parsed);
}

void TUsageRecord::Stage(const std::string& stage) { Fact("stage", Json(stage)); }

void TUsageRecord::Feature(const std::string& action) {
  USAGE_LOCKED;
  Json& count = s.record["features"][action];
  count = count.AsInt() + 1;
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::BrainTime(int64_t ms) {
  USAGE_LOCKED;
  if (s.taskTurns == 0) s.activeStartMs = s.clock() - ms;
  ++s.turns;
  s.brainMsSum += ms;
  ++s.taskTurns;
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::TaskEnd(const std::string& status) {
  USAGE_LOCKED;
  std::string tasks = s.record["tasks"].AsString();
  if (tasks.size() < kTasksLimit) {
    if (!tasks.empty()) tasks += " ";
    tasks += std::to_string(s.taskTurns) + EndLetter(status);
    s.record["tasks"] = tasks;
  }
  s.taskTurns = 0;
  if (s.activeStartMs != 0) {
    s.activeSeconds += (s.clock() - s.activeStartMs) / 1000;
    s.record["activeSec"] = s.activeSeconds;
    s.activeStartMs = 0;
  }
  s.record["stage"] = "idle";
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::EndReason(const std::string& text) { Fact("end", Json(text)); }

void TUsageRecord::Close() {
  USAGE_LOCKED;
  s.record["closed"] = true;
  if (s.record["end"].AsString() != "windows shutdown") s.record["end"] = "exit";
  SaveLocked(s, folder_, path_);
}

void TUsageRecord::MarkSent() { Fact("sent", Json(true)); }

namespace {

// Takes `lock` within about half a second, or gives up.
bool TryLockBriefly(std::unique_lock<std::mutex>& lock) {
  for (int i = 0; i < 50; ++i) {
    if (lock.try_lock()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

void TUsageRecord::CrashFact(const std::string& name) {
  std::unique_lock lock(s_->lock, std::defer_lock);
  if (!TryLockBriefly(lock) || !s_->started) return;
  s_->record["crash"] = name;
  SaveLocked(*s_, folder_, path_);
}

std::string TUsageRecord::Text() const {
  std::lock_guard lock(s_->lock);
  return s_->started ? s_->record.Dump() : std::string();
}

std::string TUsageRecord::Pending() const {
  std::lock_guard lock(s_->lock);
  return s_->pending;
}

std::string TUsageRecord::Subset(const std::vector<std::string>& keys) const {
  std::lock_guard lock(s_->lock);
  if (!s_->started) return {};
  Json subset = Json::MakeObject();
  for (const std::string& key : keys) {
    if (const Json* value = s_->record.Find(key)) subset[key] = *value;
  }
  return subset.empty() ? std::string() : subset.Dump();
}

#undef USAGE_LOCKED

// --- The process-wide record ---

namespace {

std::mutex& GlobalLock() {
  static std::mutex lock;
  return lock;
}

// Kept for the whole process once made: threads may report until the end.
std::shared_ptr<TUsageRecord>& GlobalRecord() {
  static auto* record = new std::shared_ptr<TUsageRecord>();
  return *record;
}

std::shared_ptr<TUsageRecord> Current() {
  std::lock_guard lock(GlobalLock());
  return GlobalRecord();
}

}  // namespace

void UsageStart(const std::string& folder, TUsageRecord::Clock clock) {
  auto record = std::make_shared<TUsageRecord>(folder, std::move(clock));
  record->Start();
  std::lock_guard lock(GlobalLock());
  GlobalRecord() = std::move(record);
}

void UsageResetForTesting() {
  std::lock_guard lock(GlobalLock());
  GlobalRecord().reset();
}

void UsageEvent(const std::string& text) {
  if (auto r = Current()) r->Event(text);
}
void UsageFact(const std::string& name, const Json& value) {
  if (auto r = Current()) r->Fact(name, value);
}
void UsageFactJson(const std::string& name, const std::string& jsonText) {
  if (auto r = Current()) r->FactJson(name, jsonText);
}
void UsageStage(const std::string& stage) {
  if (auto r = Current()) r->Stage(stage);
}
void UsageFeature(const std::string& action) {
  if (auto r = Current()) r->Feature(action);
}
void UsageBrainTime(int64_t ms) {
  if (auto r = Current()) r->BrainTime(ms);
}
void UsageTaskEnd(const std::string& status) {
  if (auto r = Current()) r->TaskEnd(status);
}
void UsageEndReason(const std::string& text) {
  if (auto r = Current()) r->EndReason(text);
}
void UsageClose() {
  if (auto r = Current()) r->Close();
}
void UsageMarkSent() {
  if (auto r = Current()) r->MarkSent();
}
void UsageCrash(const std::string& name) {
  std::shared_ptr<TUsageRecord> record;
  {
    std::unique_lock lock(GlobalLock(), std::defer_lock);
    if (!TryLockBriefly(lock)) return;
    record = GlobalRecord();
  }
  if (record) record->CrashFact(name);
}
std::string UsageText() {
  auto r = Current();
  return r ? r->Text() : std::string();
}
std::string UsagePending() {
  auto r = Current();
  return r ? r->Pending() : std::string();
}
std::string UsageSubset(const std::vector<std::string>& keys) {
  auto r = Current();
  return r ? r->Subset(keys) : std::string();
}
