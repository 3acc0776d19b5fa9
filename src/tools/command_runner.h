// Running programs for the agent: the brain's "run" commands as a person would
// type them (documents and folders opened through the shell, everything else
// through the command interpreter, long commands handed to one background
// slot, a compact labelled output), and the program's own helper programs with
// a time-out and the task's stop. RunCommandLine and PollBackgroundJob run on
// the task thread (the slot is the task thread's); RunCapture on any thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TCommandResult {
  bool ok = false;
  std::string text;
};

// How long a command may keep the task waiting before it goes to the
// background slot. Tests shorten the quiet limit for commands that never print.
struct TCommandLimits {
  int quietMs = 2500;   // no output at all for this long
  int totalMs = 30000;  // in any case
};

// What the shell does with "start" and "explorer" commands: opens `file` with
// `parameters` and returns its result code (33 and above is success).
using TShellOpenCode = std::function<int(const std::string& file, const std::string& parameters)>;

// `environment`: "NAME=value" entries replacing the program's (PathEnvironment
// below), empty to inherit the environment as it is.
TCommandResult RunCommandLine(std::string_view command, const std::vector<std::string>& environment = {},
                              const TCommandLimits& limits = {}, const TShellOpenCode& shellOpen = {});

// The report of the background command once it has finished; `finished` false
// while it runs or when the slot is empty.
struct TBackgroundReport {
  bool finished = false;
  std::string text;
};
TBackgroundReport PollBackgroundJob();
// True while a command holds the background slot.
bool BackgroundJobRunning();
// True when the slot's command has ended and its report waits for the next
// PollBackgroundJob (the output not yet read stays in the pipe).
bool BackgroundJobEnded();

// Runs one helper program (arguments, started directly: no part of a file name
// or prompt can reach a command interpreter) for at most timeoutMs, ending it
// when `stop` turns true. While waiting, `whileWaiting` is called (the main
// thread pumps its messages there). Fails with the output so far and
// "[timed out after Ns]" or "[stopped]"; the exit code is the caller's to judge
// from the output.
TCommandResult RunCapture(const std::vector<std::string>& arguments, int timeoutMs,
                          const std::atomic<bool>* stop = nullptr, std::function<void()> whileWaiting = {});

// Lines repeated with only their numbers changed, kept `limit` times per
// pattern; the rest are counted in a closing line.
std::string CollapseNumberVariants(std::string_view text, int limit);

// A program name that has an app-execution alias (in the WindowsApps folder
// of LOCALAPPDATA\Microsoft) shadowing a file of the same name in System32:
// the alias's path, else "". Names with a slash, backslash or colon are never looked up.
std::string ResolveAppAlias(std::string_view name);

// The environment entries for a "PATH" setting (one folder per line): its
// folders in front of the current PATH; empty when the setting names none
// (the child inherits).
std::vector<std::string> PathEnvironment(std::string_view pathSetting);

// The platform's shell open with its result code (ShellExecute on Windows).
int SystemShellOpenCode(const std::string& file, const std::string& parameters);
