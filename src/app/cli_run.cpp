#include "app/cli_run.h"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "agent/brain_session.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "base/program_folder.h"
#include "base/text.h"

const char* const kRunCommandUsage =
    "  run TASK [--agent-folder DIR] [--yes] [--timeout S]\n"
    "             perform one task with the settings of DIR\\config.json (default: the agent folder beside\n"
    "             the program), local model servers started and stopped as the program would; prints every\n"
    "             report as a JSON line; confirmations are answered no unless --yes; exit 0 when the task\n"
    "             is done, 3 stopped, 4 error, 5 stuck, 6 step limit, 7 time-out, 1 could not run\n";

namespace {

std::string Line(const std::string& kind, const std::string& text) {
  Json line = Json::MakeObject();
  line["kind"] = kind;
  line["text"] = text;
  return line.Dump();
}

}  // namespace

int RunExitCode(const std::string& result) {
  if (result == "done") return kRunDone;
  if (result == "stopped") return kRunStopped;
  if (result == "stuck") return kRunStuck;
  if (result == "limit") return kRunLimit;
  return kRunError;
}

Result<TRunArgs> ParseRunArgs(const std::vector<std::string>& args) {
  TRunArgs run;
  bool haveTask = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--yes") {
      run.yes = true;
    } else if (arg == "--agent-folder") {
      if (!hasValue) return MakeError("--agent-folder needs a folder");
      run.agentFolder = args[++i];
    } else if (arg == "--timeout") {
      if (!hasValue) return MakeError("--timeout needs a number of seconds");
      const std::string& value = args[++i];
      char* end = nullptr;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds <= 0 || seconds > 7 * 24 * 3600) {
        return MakeError("--timeout needs a whole number of seconds above 0, not \"" + value + "\"");
      }
      run.timeoutSeconds = static_cast<int>(seconds);
    } else if (arg.rfind("--", 0) == 0) {
      return MakeError("unknown option " + arg);
    } else if (!haveTask) {
      run.task = arg;
      haveTask = true;
    } else {
      return MakeError("one task only (put it in quotes)");
    }
  }
  if (Trim(run.task).empty()) return MakeError("no task given");
  return run;
}

int RunTaskCommand(const TRunArgs& args, const TRunPlatform& platform,
                   const std::function<void(const std::string& line)>& emit) {
  const auto say = [&](const std::string& kind, const std::string& text) { emit(Line(kind, text)); };
  const std::string agentFolder = args.agentFolder.empty() ? JoinPath(ProgramFolder(), "agent") : args.agentFolder;
  if (!FileExists(JoinPath(agentFolder, "System"))) {
    say("error", "No agent folder at " + agentFolder + " (its prompt texts, the file System, are missing).");
    return kRunFailed;
  }
  if (Status init = InitMainThread(); !init) {
    say("error", "The command cannot run tasks: " + init.error());
    return kRunFailed;
  }

  TSettingsStore settings(JoinPath(agentFolder, "config.json"));
  settings.Load();
  for (const std::string& note : settings.TakeNotes()) say("note", note);

  std::unique_ptr<TRunModels> models;
  if (platform.makeModels) {
    models = platform.makeModels(settings, agentFolder, say);
  }
  const TApplyHooks hooks = models ? models->ApplyHooks() : TApplyHooks{};
  const std::optional<TAppliedSettings> applied = ApplyConfig(settings.Document(), settings.Locality(), hooks);
  if (!applied || !applied->models) {
    say("error", "The settings name no brain model.");
    models.reset();
    ShutdownMainThread();
    return kRunFailed;
  }
  if (models && !models->StartLocalModels()) {
    // The models said why; without a brain the task cannot start.
    models.reset();
    ShutdownMainThread();
    return kRunFailed;
  }
  for (const std::string& note : applied->models->notes) say("note", note);

  std::string result;
  std::atomic<bool> finished{false};
  TSessionHooks sessionHooks;
  sessionHooks.OnReport = [&](const std::string& kind, const std::string& shown, const std::string&) {
    say(kind, shown);
  };
  sessionHooks.OnConfirm = [&](const std::string& title, const std::string& text, const std::string&,
                               const std::string&, const std::string&) {
    say("confirm", Trim(title + "\n" + text) + (args.yes ? "\n(answered yes)" : "\n(answered no)"));
    return TConfirmAnswer{args.yes, false};
  };
  sessionHooks.OnTaskFinished = [&](const std::string& taskResult) {
    result = taskResult;
    finished = true;
  };

  int code = kRunError;
  {
    TBrainSession session(agentFolder, platform.buildOps ? platform.buildOps() : TAgentOps{}, sessionHooks);
    session.SetAutoConfirm(applied->options.autoConfirm);
    session.SetScreenGrid(applied->options.screenGrid);
    const Json& document = settings.Document();
    session.SetUserName(Trim(document["userName"].AsString()));
    session.SetUserNotes(document["userNotes"].AsString());
    session.ApplySettings(applied->models->brain, applied->models->grounder);

    session.Start(args.task);
    const auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    while (session.Busy() && !finished) {
      PumpMainThread(50);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (!timedOut && args.timeoutSeconds > 0 && elapsed >= std::chrono::seconds(args.timeoutSeconds)) {
        timedOut = true;
        say("error", "The task took longer than " + std::to_string(args.timeoutSeconds) + " s and was stopped.");
        session.Stop();
      }
    }
    // The last hand-overs of the task (its end) run before the session goes.
    PumpMainThread(0);
    code = timedOut ? kRunTimedOut : (finished ? RunExitCode(result) : kRunError);
    say("result", finished ? result : "error");
  }
  models.reset();  // the local servers stop here
  ShutdownMainThread();
  return code;
}
