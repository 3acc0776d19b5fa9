#include "app/usage_history.h"

#include <cstdio>
#include <map>

#include "app/chat_files.h"
#include "base/files.h"
#include "base/log.h"

namespace {

constexpr const char* kRunsFile = "runs.json";
constexpr const char* kRecordFile = "session.json";
constexpr const char* kCounts[] = {"runs", "tasks", "done", "turns", "actions", "activeSec"};

std::string DayText(const CivilTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

Json LoadRuns(const std::string& dataFolder) {
  auto text = ReadFileBytes(JoinPath(dataFolder, kRunsFile), 64 << 20);
  if (!text.ok()) return Json::MakeArray();
  auto parsed = Json::Parse(*text);
  return parsed.ok() && parsed->IsArray() ? std::move(*parsed) : Json::MakeArray();
}

}  // namespace

Json SummariseRun(const Json& record, const CivilTime& day) {
  Json run = Json::MakeObject();
  run["day"] = DayText(day);
  run["seconds"] = record["seconds"].AsInt();
  run["turns"] = record["turns"].AsInt();
  // "tasks" holds one entry per task: its turns and a letter for its end.
  int64_t tasks = 0, finished = 0;
  const std::string list = record["tasks"].AsString();
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(' ', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      ++tasks;
      if (list[end - 1] == 'd') ++finished;
    }
    start = end + 1;
  }
  run["tasks"] = tasks;
  run["done"] = finished;
  int64_t actions = 0;
  if (record["features"].IsObject()) {
    for (const auto& [name, count] : record["features"].GetMembers()) actions += count.AsInt();
  }
  run["actions"] = actions;
  run["activeSec"] = record["activeSec"].AsInt();
  return run;
}

void KeepPreviousRun(const std::string& dataFolder) {
  const std::string recordPath = JoinPath(dataFolder, kRecordFile);
  auto text = ReadFileBytes(recordPath, 1 << 20);
  if (!text.ok()) return;
  auto record = Json::Parse(*text);
  const auto changed = FileLocalModifiedTime(recordPath);
  if (!record.ok() || !record->IsObject() || !changed) return;
  Json runs = LoadRuns(dataFolder);
  runs.Push(SummariseRun(*record, *changed));
  auto& items = runs.GetItems();
  if (items.size() > kMaxKeptRuns) items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kMaxKeptRuns));
  if (Status written = WriteFileAtomic(JoinPath(dataFolder, kRunsFile), runs.Dump()); !written) {
    LogWarning("The previous run's statistics were not kept: " + written.error());
  }
}

Json UsageByDay(const std::string& dataFolder, const Json& current, const CivilTime& today) {
  Json runs = LoadRuns(dataFolder);
  if (current.IsObject()) runs.Push(SummariseRun(current, today));
  std::map<std::string, Json> days;
  Json total = Json::MakeObject();
  for (const char* key : kCounts) total[key] = 0;
  for (const Json& run : runs.GetItems()) {
    const std::string day = run["day"].AsString();
    if (day.empty()) continue;
    Json& entry = days[day];
    if (!entry.IsObject()) {
      entry = Json::MakeObject();
      entry["day"] = day;
      for (const char* key : kCounts) entry[key] = 0;
    }
    for (const char* key : kCounts) {
      const int64_t value = std::string_view(key) == "runs" ? 1 : run[key].AsInt();
      entry[key] = entry[key].AsInt() + value;
      total[key] = total[key].AsInt() + value;
    }
  }
  Json list = Json::MakeArray();
  for (auto it = days.rbegin(); it != days.rend(); ++it) list.Push(it->second);
  Json view = Json::MakeObject();
  view["days"] = std::move(list);
  view["total"] = std::move(total);
  return view;
}
