// The end of a task, whatever ended it: the task memory and the recipe, the
// windows and files the task leaves behind, and the result for the window.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent/agent_thread.h"
#include "agent/brain_session.h"
#include "agent/task_log.h"
#include "agent/turn_context.h"
#include "base/log.h"
#include "base/text.h"

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) { return EqualsIgnoreCase(entry, item); });
}

std::string JoinLines(const std::vector<std::string>& lines, const char* separator) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += separator;
    joined += line;
  }
  return joined;
}

// The application the task is filed under in the task memory.
std::string TaskApplication(const TTaskState& task, const TLessonArray& lessons) {
  for (const TLesson& lesson : lessons) {
    if (!Trim(lesson.app).empty()) return lesson.app;
  }
  const std::pair<std::string, int>* most = nullptr;
  for (const auto& counted : task.appActs) {
    if (!counted.first.empty() && counted.second > 0 && (!most || counted.second > most->second)) most = &counted;
  }
  if (most) return most->first;
  if (!task.seenTargetProgram.empty()) return ProgramStem(task.seenTargetProgram);
  if (!task.currentApp.empty()) return task.currentApp;
  if (!task.appLabel.empty()) return task.appLabel;
  return "System";
}

// Unpacked archives of the task live in "agent_unzip" in the temporary folder.
void RemoveUnzipFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "agent_unzip";
  if (error) return;
  if (std::filesystem::exists(folder, error)) std::filesystem::remove_all(folder, error);
  if (error) LogWarning("The folder agent_unzip could not be removed: " + error.message());
}

}  // namespace

void TAgentThread::EndOfTask() {
  TBrainSession& s = session_;
  const TAgentOps& ops = s.Ops();
  TTaskState& task = s.task;
  // What the task did goes into the memory, unless it was stopped.
  if (s.Stopped()) {
    s.recipe.offerable = false;
  } else if (!task.goal.empty() && !task.log.empty()) {
    const std::string result = !task.lastText.empty() ? task.lastText : (task.endedByDone ? "done" : "failed");
    const std::string log = JoinTaskLog(task.log);
    const std::string apps = JoinLines(task.appsTouched, "\r\n");
    const std::string summary = ops.Summarize(s, task.goal, log, result);
    TLessonArray lessons = ops.LearnLessons(s, task.goal, log, result, apps);
    for (TLesson& lesson : lessons) {
      if (!lesson.app.empty() && !Contains(task.appsTouched, lesson.app)) lesson.app.clear();
    }
    TTaskMemory memory;
    memory.app = TaskApplication(task, lessons);
    memory.goal = task.goal;
    memory.taskLog = log;
    memory.summary = summary;
    memory.result = result;
    memory.lessons = lessons;
    if (ops.RememberTask) ops.RememberTask(s, memory);

    TTaskRecipe recipe;
    std::vector<std::string> texts;
    for (const TLesson& lesson : lessons) texts.push_back(Trim(lesson.text));
    recipe.lessons = std::move(lessons);
    recipe.text = JoinLines(texts, "\r\n\r\n");
    recipe.app = memory.app;
    recipe.goal = task.goal;
    recipe.summary = summary;
    recipe.result = result;
    recipe.outsideText = task.readOutsideText;
    recipe.offerable = task.endedByDone && task.result == "done" && !task.continuation && !s.Stopped();
    s.recipe = std::move(recipe);
  }
  // Windows pushed back during the task come forward again; leftovers go.
  if (ops.RestoreDemotedWindows) ops.RestoreDemotedWindows(s);
  RemoveUnzipFolder();
  s.SaveHistory();
  // The machine may sleep again. Done before the window hears of the end, so a
  // next task started from there never has its request to stay awake undone.
  if (ops.StayAwake) ops.StayAwake(false);
}
