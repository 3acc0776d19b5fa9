/*
 * Runs command lines for a task and turns what they print into text results of bounded size. A
 * "start" or "explorer" line goes to a shell-open routine. Any other line has its first word
 * replaced by an app alias path when there is one, is started as a child process that is not
 * owned, and is read until it exits or a time limit passes. A command that runs past its limit
 * becomes the single job in g_background, and PollBackgroundJob later reports it and clears the
 * slot. RunCapture runs helper programs that are owned, and the other functions reshape output,
 * aliases and PATH.
 */
#include "tools/command_runner.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "tools/text_path.h"

namespace {

// Output longer than this many bytes is first collapsed by number patterns, then cut to this size
// with kTruncated appended.
constexpr size_t kResultLimit = 8000;
constexpr std::string_view kTruncated = " ...(truncated)";
// The number of lines that share one number-free pattern which are kept before later ones are
// dropped.
constexpr int kNumberVariantLimit = 3;

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// The one command that may run on after its task asked for it.
struct TBackgroundJob {
  std::unique_ptr<ChildProcess> process;
  std::string command;
  std::string output;  // raw bytes so far
};
// Empty while no command runs in the background. Only RunCommandLine fills it, and only
// PollBackgroundJob empties it, after the process has ended.
std::optional<TBackgroundJob> g_background;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "start <file> <parameters>" after "start " was removed.
void SplitStartTarget(std::string rest, std::string& file, std::string& parameters) {
  // A leading "" is the empty window title of the start syntax. For example, `"" "C:\a b\x.exe"
  // -v` becomes `"C:\a b\x.exe" -v`, which then gives the file C:\a b\x.exe and the parameters -v.
  if (rest.rfind("\"\"", 0) == 0) rest = Trim(std::string_view(rest).substr(2));  // an empty window title
  if (!rest.empty() && rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    // If the closing quote is missing, the rest of the text is the file and there are no
    // parameters.
    file = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    parameters = close == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(close + 1));
    return;
  }
  const size_t space = rest.find(' ');
  file = rest.substr(0, space);
  parameters = space == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(space + 1));
}

// The first word replaced by the path of its app alias, when it has one.
std::string WithAliasResolved(const std::string& line) {
  // A quoted first word already names its program, so it is left as it is.
  if (line.empty() || line[0] == '"') return line;
  const size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  std::string path = ResolveAppAlias(word);
  // "notepad" is also tried as "notepad.exe", but only when the word has no dot.
  if (path.empty() && word.find('.') == std::string::npos) path = ResolveAppAlias(word + ".exe");
  if (path.empty()) return line;
  std::string quoted = "\"";
  quoted.append(path).append("\"");
  // Keeps everything from the first space on. For example, "wt -d ." becomes "\"<alias path>\" -d
  // .".
  return space == std::string::npos ? quoted : quoted + line.substr(space);
}

std::string StatusLine(int exitCode) {
  if (exitCode == 0) return "[finished OK, exit code 0]";
  if (exitCode == 9009) return "[exit code 9009 — that command was NOT FOUND on this PC]";
  return "[FAILED, exit code " + std::to_string(exitCode) +
         " — this command did NOT succeed. Whatever it was meant to produce was NOT produced; find the reason in "
         "the output below and fix it. Never report this as done.]";
}

std::string BackgroundStatusLine(int exitCode) {
  if (exitCode == 0 || exitCode == 9009) return StatusLine(exitCode);
  return "[FAILED, exit code " + std::to_string(exitCode) + " — it did NOT succeed; never report it as done]";
}

std::string OutputText(std::string_view raw) {
  // Collapsing happens before truncating, so lines that differ only in numbers do not use up the
  // limit before distinct lines can appear.
  std::string text = StripControlChars(DecodeConsoleText(raw));
  if (Trim(text).empty()) return "(no output)";
  if (text.size() > kResultLimit) text = CollapseNumberVariants(text, kNumberVariantLimit);
  if (text.size() > kResultLimit) text = TruncateUtf8(text, kResultLimit, kTruncated);
  return text;
}

}  // namespace

TCommandResult RunCommandLine(std::string_view command, const std::vector<std::string>& environment,
                              const TCommandLimits& limits, const TShellOpenCode& shellOpen) {
  std::string line = Trim(command);
  // "explorer x" is rewritten to "start x" so that both go through the shell-open path, and only
  // the first prefix that matches is used.
  for (std::string_view explorer : {"explorer.exe ", "explorer "}) {
    if (StartsWithIgnoreCase(line, explorer)) {
      line = "start " + Trim(std::string_view(line).substr(explorer.size()));
      break;
    }
  }
  if (StartsWithIgnoreCase(line, "start ")) {
    std::string file;
    std::string parameters;
    SplitStartTarget(Trim(std::string_view(line).substr(6)), file, parameters);
    file = ExpandEnvVars(file);
    parameters = ExpandEnvVars(parameters);
    const int code = shellOpen ? shellOpen(file, parameters) : SystemShellOpenCode(file, parameters);
    // ShellExecute reports success with values above 32, so any code from 0 to 32 is a failed
    // launch. That failure still comes back as a result with true and the message as its text.
    if (code < 33) {
      std::string text = "Could not launch \"";
      text.append(file).append("\" (ShellExecute code ").append(std::to_string(code)).append(").");
      return {true, text};
    }
    return {true, "Launched " + file + "."};
  }

  line = WithAliasResolved(line);
  ProcessOptions options;
  options.extra_environment = environment;
  options.owned = false;  // what a command starts (an editor, a server) is the user's, not ours
  auto started = ChildProcess::StartCommand(line, options);
  if (!started.ok()) return {false, started.error()};
  auto process = std::make_unique<ChildProcess>(std::move(*started));

  std::string output;
  const int64_t start = NowMs();
  bool exited = false;
  while (true) {
    // After the process has exited, one more read picks up output written between the last read
    // and the running check.
    const size_t read = process->ReadAvailable(output);
    if (!process->IsRunning()) {
      process->ReadAvailable(output);
      exited = true;
      break;
    }
    const int64_t elapsed = NowMs() - start;
    // For example, with quietMs 5000 and totalMs 60000, a command that prints nothing moves on
    // after 5 s, and one that does print moves on after 60 s.
    if (elapsed >= limits.totalMs || (output.empty() && elapsed >= limits.quietMs)) {
      // Only one background slot exists. The job takes the process, the trimmed original command
      // and the raw output read so far.
      if (!g_background) {
        g_background = TBackgroundJob{std::move(process), std::string(Trim(command)), std::move(output)};
        return {true, "[still running — its result will reach you on a later turn]"};
      }
      // Because the slot is taken, this command is detached and its partial output is returned
      // with no status line, since exited stays false.
      output += "\r\n[still running; left it running]";
      process->Detach();
      break;
    }
    // The loop sleeps up to 20 ms only when the last read found nothing, so steady output is read
    // without pauses.
    if (read == 0) process->WaitForActivity(20);
  }

  std::string text = OutputText(output);
  // A missing exit code counts as 1, so the result reads as a failure.
  if (exited) text = StatusLine(process->ExitCode().value_or(1)) + "\r\n" + text;
  return {true, text};
}

TBackgroundReport PollBackgroundJob() {
  if (!g_background) return {};
  TBackgroundJob& job = *g_background;
  // Output keeps being collected on each poll while the job runs, and the report is made only once
  // it has ended.
  job.process->ReadAvailable(job.output);
  if (job.process->IsRunning()) return {};
  job.process->ReadAvailable(job.output);

  std::string text = "The command \"";
  text.append(job.command).append("\" has FINISHED (it was running in the background):\r\n");
  // Unlike OutputText, this output is not collapsed; the whole report, header included, is only
  // truncated.
  const std::string decoded = StripControlChars(DecodeConsoleText(job.output));
  text += decoded;
  if (Trim(decoded).empty()) text += "(no output)";
  text += "\r\n" + BackgroundStatusLine(job.process->ExitCode().value_or(1));
  if (text.size() > kResultLimit) text = TruncateUtf8(text, kResultLimit, kTruncated);
  g_background.reset();
  return {true, text};
}

bool BackgroundJobRunning() { return g_background.has_value(); }

// True when the job has ended but has not yet been reported by PollBackgroundJob.
bool BackgroundJobEnded() { return g_background && !g_background->process->IsRunning(); }

TCommandResult RunCapture(const std::vector<std::string>& arguments, int timeoutMs, const std::atomic<bool>* stop,
                          std::function<void()> whileWaiting) {
  ProcessOptions processOptions;
  processOptions.owned = true;  // a helper never outlives the program
  auto started = ChildProcess::Start(arguments, processOptions);
  if (!started.ok()) return {false, started.error()};
  RunOptions options;
  options.timeout_ms = timeoutMs;
  options.stop = stop;
  options.output_limit = 64u << 20;  // a generator's log, bounded
  options.while_waiting = std::move(whileWaiting);
  RunResult run = CollectOutput(*started, options);
  // The seconds use integer division, so a timeout of 90500 ms is shown as "90s".
  if (run.timed_out) return {false, run.output + "\r\n[timed out after " + std::to_string(timeoutMs / 1000) + "s]"};
  if (run.stopped) return {false, run.output + "\r\n[stopped]"};
  return {true, std::move(run.output)};
}

// Each line is reduced to a pattern in which every run of digits becomes '#'. For example, "error
// 12 at 3" and "error 7 at 40" both become "error # at #", and with a limit of 3 the fourth such
// line is dropped and counted.
std::string CollapseNumberVariants(std::string_view text, int limit) {
  std::map<std::string, int> kept;
  std::string out;
  int dropped = 0;
  bool first = true;
  size_t at = 0;
  // The `<=` lets a trailing empty line through. For example, "a\r\n" gives the lines "a" and "",
  // so the output is "a\r\n" again. An empty text gives "".
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    std::string pattern;
    for (size_t i = 0; i < line.size(); ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if (!digit) {
        pattern += line[i];
      } else if (i == 0 || !(line[i - 1] >= '0' && line[i - 1] <= '9')) {
        pattern += '#';
      }
    }
    if (kept[pattern]++ < limit) {
      if (!first) out += "\r\n";
      out.append(line);
      first = false;
    } else {
      ++dropped;
    }
    if (end == text.size()) break;
    // "\r\n" is skipped as one break, while a lone "\r" or "\n" is skipped as one break of its
    // own. Kept lines are always joined with "\r\n".
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (dropped > 0) {
    out += "\r\n(" + std::to_string(dropped) +
           " more lines repeated messages already shown above, differing only in numbers. They are not listed. Fix "
           "what IS shown.)";
  }
  return out;
}

std::string ResolveAppAlias(std::string_view name) {
  // A name containing a slash, a backslash or a colon is a path, not an alias.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return {};
  const auto folder = [](std::string_view variable) {
    std::string reference = "%";
    reference.append(variable).append("%");
    std::string value = ExpandEnvVars(reference);
    // A variable that is not set stays unexpanded with its % signs, and it is then treated as
    // missing.
    return value.find('%') == std::string::npos ? value : std::string();
  };
  const std::string local = folder("LOCALAPPDATA");
  const std::string root = folder("SystemRoot");
  if (local.empty() || root.empty()) return {};
  const std::string alias = JoinPath(JoinPath(JoinPath(local, "Microsoft"), "WindowsApps"), name);
  const std::string system = JoinPath(JoinPath(root, "System32"), name);
  // The alias path is returned only when a file of the same name also exists in System32.
  return FileExists(alias) && FileExists(system) ? alias : std::string();
}

std::vector<std::string> PathEnvironment(std::string_view pathSetting) {
  // The setting holds one folder per line; PATH wants them in one list.
  std::string setting;
  for (const std::string_view line : SplitLineViews(pathSetting)) {
    const std::string folder = Trim(line);
    if (folder.empty()) continue;
    if (!setting.empty()) setting.append(1, kPathListSeparator);
    setting += folder;
  }
  // With no folders configured, no PATH override is added.
  if (setting.empty()) return {};
  std::string current = ExpandEnvVars("%PATH%");
  // An unset PATH comes back unexpanded as "%PATH%".
  if (current == "%PATH%") current.clear();
  std::string entry = "PATH=" + setting;
  // The configured folders come before the current PATH. For example, the lines "C:\tools" and
  // "D:\bin" with PATH "C:\Windows" give "PATH=C:\tools;D:\bin;C:\Windows" on Windows.
  if (!current.empty()) entry.append(1, kPathListSeparator).append(current);
  return {entry};
}
