#include "base/process.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/text.h"

std::string QuoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // Inside quotes, backslashes are literal except in front of a quote, where
  // each pair gives one backslash and an odd one escapes the quote.
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

std::string BuildWindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += QuoteWindowsArgument(argument);
  }
  return line;
}

std::string DecodeConsoleText(std::string_view raw) {
  if (IsValidUtf8(raw)) return std::string(raw);
  return ConsoleCodePageToUtf8(raw);
}

std::vector<std::string> MergeEnvironment(const std::vector<std::string>& current,
                                          const std::vector<std::string>& extra, bool ignore_case) {
  // The name ends at the first '=' after the first character: Windows keeps
  // per-drive folders in entries such as "=C:=C:\work".
  const auto name_of = [](std::string_view entry) {
    const size_t equals = entry.find('=', 1);
    return entry.substr(0, equals);
  };
  const auto same = [&](std::string_view a, std::string_view b) {
    return ignore_case ? EqualsIgnoreCase(a, b) : a == b;
  };
  std::vector<std::string> merged = current;
  for (const auto& entry : extra) {
    const auto name = name_of(entry);
    const auto found = std::find_if(merged.begin(), merged.end(),
                                    [&](const std::string& e) { return same(name_of(e), name); });
    if (found != merged.end()) {
      *found = entry;
    } else {
      merged.push_back(entry);
    }
  }
  return merged;
}

RunResult CollectOutput(ChildProcess& child, const RunOptions& options) {
  RunResult result;
  std::string raw;
  std::string chunk;
  const auto drain = [&] {
    chunk.clear();
    const size_t got = child.ReadAvailable(chunk);
    const size_t room = options.output_limit - std::min(options.output_limit, raw.size());
    if (chunk.size() > room) result.truncated = true;
    raw.append(chunk, 0, std::min(room, chunk.size()));
    return got;
  };

  const auto started = std::chrono::steady_clock::now();
  bool killed = false;
  for (;;) {
    // One bounded read per turn, so a child that writes without pause still
    // meets its time-out and the stop flag.
    const size_t got = drain();
    if (!child.IsRunning()) break;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (options.timeout_ms >= 0 && elapsed.count() >= options.timeout_ms) {
      result.timed_out = killed = true;
    } else if (options.stop != nullptr && options.stop->load()) {
      result.stopped = killed = true;
    }
    if (killed) {
      child.Kill(1);
      break;
    }
    if (options.while_waiting) options.while_waiting();
    if (got == 0) child.WaitForActivity(20);
  }

  if (killed) child.Wait(10'000);  // bounded: only a tree that could not be killed takes long
  // What the child wrote before it ended is in the pipe now: at most a pipe
  // buffer, as its writes block when the pipe is full. Anything it left
  // running may keep the pipe open and busy, so this neither waits for the
  // pipe's end nor reads on without bound.
  for (int i = 0; i < 4 && drain() > 0; ++i) {
  }

  result.exit_code = child.ExitCode().value_or(1);
  if (result.truncated) {
    const size_t whole = CompleteUtf8Length(raw);
    if (whole < raw.size() && IsValidUtf8(std::string_view(raw).substr(0, whole))) raw.resize(whole);
  }
  result.output = DecodeConsoleText(raw);
  return result;
}

Result<RunResult> RunProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
  auto child = ChildProcess::Start(arguments, options.process);
  if (!child) return MakeError(child.error());
  return CollectOutput(*child, options);
}

Result<RunResult> RunCommand(std::string_view command, const RunOptions& options) {
  auto child = ChildProcess::StartCommand(command, options.process);
  if (!child) return MakeError(child.error());
  return CollectOutput(*child, options);
}
