// The user's own statistics: each run's usage record is kept in a short
// summary ("runs.json" beside "session.json") when the next run starts, and
// the page's statistics view shows them per day — tasks, brain turns,
// actions and the time the agent worked. Nothing of this leaves the machine.
//
// Threads: main thread.
#pragma once

#include <string>

#include "base/civil_time.h"
#include "base/json.h"

// Before the new run's record replaces it: the previous "session.json" (a
// JSON object) summarised into "runs.json", dated by its last change. At most
// kMaxKeptRuns runs are kept, the oldest dropped first.
inline constexpr size_t kMaxKeptRuns = 2000;
void KeepPreviousRun(const std::string& dataFolder);

// One run's summary: {"day","seconds","turns","tasks","done","actions","activeSec"}.
Json SummariseRun(const Json& record, const CivilTime& day);

// The view: {"days": [{"day","runs","tasks","done","turns","actions","activeSec"}, ...] newest
// first, "total": {...}} over the kept runs and the current one (`current`, dated `today`).
Json UsageByDay(const std::string& dataFolder, const Json& current, const CivilTime& today);
