// agent-cli: the core behind a command line, for scripts and diagnostics.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "app/cli_config.h"
#include "app/cli_context.h"
#include "app/cli_parse.h"
#include "app/cli_run.h"
#include "app/cli_run_platform.h"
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
  std::fputs(kRunCommandUsage, stderr);
  return 2;
}

int Config(const std::vector<std::string>& args) {
  UseBinaryStdio();
  std::string out;
  std::string err;
  const int code = RunConfigCommand(args, stdin, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return std::fflush(stdout) == 0 ? code : 1;
}

int Context(const std::string& path) {
  UseBinaryStdio();
  std::string out;
  std::string err;
  const int code = RunContextCommand(path, out, err);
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
  if (command == "config") return Config(std::vector<std::string>(args.begin() + 1, args.end()));
  if (command == "context") {
    if (args.size() != 2) return Usage();
    return Context(args[1]);
  }
  if (command == "run") return Run(std::vector<std::string>(args.begin() + 1, args.end()));
  std::fprintf(stderr, "agent-cli: unknown command \"%s\"\n", command.c_str());
  return Usage();
}
