// agent-cli: the core behind a command line, for scripts and diagnostics.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "app/cli_config.h"
#include "app/cli_context.h"
#include "app/cli_download.h"
#include "app/cli_fit.h"
#include "app/cli_parse.h"
#include "app/cli_rag.h"
#include "app/cli_record.h"
#include "app/cli_run.h"
#include "app/cli_run_platform.h"
#include "app/cli_convert.h"
#include "app/cli_tools.h"
#include "app/std_streams.h"
#include "app/version.h"

namespace {

int Usage() {
  std::fputs(
      "usage: agent-cli <command> [arguments]\n"
      "commands:\n"
      "  version    print the program version\n"
      "  parse      read one model reply on standard input, print its actions as a JSON array\n"
      "  context HISTORY.json\n"
      "             print the DATA and SO-FAR sections a turn would send for a saved chat\n",
      stderr);
  std::fputs(kConfigUsage, stderr);
  std::fputs(kFitUsage, stderr);
  std::fputs(kDownloadUsage, stderr);
  std::fputs(kRunCommandUsage, stderr);
  std::fputs(kToolsUsage, stderr);
  std::fputs(kConvertUsage, stderr);
  std::fputs(kRagUsage, stderr);
  std::fputs(kRecordUsage, stderr);
  return 2;
}

// Runs a command that writes its output and messages into texts, and hands
// them to the standard streams unchanged.
int RunToStreams(const std::function<int(std::string& out, std::string& err)>& command) {
  UseBinaryStdio();
  std::string out;
  std::string err;
  const int code = command(out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return std::fflush(stdout) == 0 ? code : 1;
}

int Run(const std::vector<std::string>& args) {
  const Result<TRunArgs> run = ParseRunArgs(args);
  if (!run.ok()) {
    std::fprintf(stderr, "agent-cli run: %s\n", run.error().c_str());
    return Usage();
  }
  UseBinaryStdio();
  return RunTaskCommand(*run, CliRunPlatform(), [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = CommandLineArguments(argc, argv);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "version" || command == "--version") {
    std::printf("%s %s\n", kAppTitle, kAgentVersion);
    return 0;
  }
  if (command == "parse") {
    if (args.size() != 1) return Usage();
    UseBinaryStdio();
    return RunParseCommand(stdin, stdout);
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "config") {
    return RunToStreams([&](std::string& out, std::string& err) { return RunConfigCommand(rest, stdin, out, err); });
  }
  if (command == "fit") {
    const int code = RunToStreams([&](std::string& out, std::string& err) { return RunFitCommand(rest, out, err); });
    return code == 2 ? Usage() : code;
  }
  if (command == "download") {
    UseBinaryStdio();
    return RunDownloadCommand(rest, stdout, stderr);
  }
  if (command == "context") {
    if (args.size() != 2) return Usage();
    return RunToStreams([&](std::string& out, std::string& err) { return RunContextCommand(args[1], out, err); });
  }
  if (command == "rag") {
    const int code = RunToStreams([&](std::string& out, std::string& err) { return RunRagCommand(rest, out, err); });
    return code == 2 ? Usage() : code;
  }
  if (command == "run") return Run(rest);
  if (command == "write") {
    UseBinaryStdio();  // the text as it is: no CR LF rewriting, no stop at Ctrl+Z
    const int code =
        RunToStreams([&](std::string& out, std::string& err) { return RunWriteCommand(rest, stdin, out, err); });
    return code == 2 ? Usage() : code;
  }
  using Tool = int (*)(const std::vector<std::string>&, std::string&, std::string&);
  const struct {
    const char* name;
    Tool run;
  } tools[] = {{"calc", RunCalcCommand},
               {"read", RunReadCommand},
               {"fetch", RunFetchCommand},
               {"convert", RunConvertCommand},
               {"record", RunRecordCommand}};
  for (const auto& [name, tool] : tools) {
    if (command != name) continue;
    const int code = RunToStreams([&](std::string& out, std::string& err) { return tool(rest, out, err); });
    return code == 2 ? Usage() : code;
  }
  std::fprintf(stderr, "agent-cli: unknown command \"%s\"\n", command.c_str());
  return Usage();
}
