// The usage record of the current run: how long it ran, brain turns, tasks,
// the actions used and what happened when, kept as one small JSON object and
// written whole to "session.json" after every change. Nothing the user typed,
// no file content and no picture goes into it: callers pass fixed texts,
// counts and machine facts only.
//
// Threads: any. One lock serialises the record and its counters. Every
// operation does nothing until UsageStart has made the record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"

class TUsageRecord {
 public:
  // Milliseconds of a clock that never goes back (the run's seconds).
  using Clock = std::function<int64_t()>;

  // The record lives in `folder` ("session.json"). Without a clock the steady clock is used.
  explicit TUsageRecord(std::string folder, Clock clock = {});
  ~TUsageRecord();
  TUsageRecord(const TUsageRecord&) = delete;
  TUsageRecord& operator=(const TUsageRecord&) = delete;

  // Reads the previous run's record (kept as pending when it was not
  // delivered) and begins this run's.
  void Start();
  void Event(const std::string& text);
  // A fact: a string, an integer, or (FactJson) a JSON text that replaces the key.
  void Fact(const std::string& name, const Json& value);
  void FactJson(const std::string& name, const std::string& jsonText);
  void Stage(const std::string& stage);
  void Feature(const std::string& action);
  void BrainTime(int64_t ms);
  // "done", "stopped", "error", "stuck", "limit" or anything else.
  void TaskEnd(const std::string& status);
  void EndReason(const std::string& text);
  void Close();
  void MarkSent();
  // "crash" := name, from a dying process: the lock is only tried for a
  // short while, since the fault may have struck while it was held.
  void CrashFact(const std::string& name);
  std::string Text() const;
  std::string Pending() const;
  // The keys of the record that exist, as a JSON object text; "" when none does.
  std::string Subset(const std::vector<std::string>& keys) const;

  const std::string& Path() const { return path_; }

  struct State;  // the record and its counters, behind the lock

 private:
  State* s_;
  const std::string folder_;
  const std::string path_;
};

// The process-wide record the program's parts report into (any thread).
// UsageStart makes it in `folder`; every other call does nothing before.
void UsageStart(const std::string& folder, TUsageRecord::Clock clock = {});
void UsageEvent(const std::string& text);
void UsageFact(const std::string& name, const Json& value);
void UsageFactJson(const std::string& name, const std::string& jsonText);
void UsageStage(const std::string& stage);
void UsageFeature(const std::string& action);
void UsageBrainTime(int64_t ms);
void UsageTaskEnd(const std::string& status);
void UsageEndReason(const std::string& text);
void UsageClose();
void UsageMarkSent();
void UsageCrash(const std::string& name);
std::string UsageText();
std::string UsagePending();
std::string UsageSubset(const std::vector<std::string>& keys);
// Tests: the process-wide record is forgotten.
void UsageResetForTesting();
