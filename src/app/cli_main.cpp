// agent-cli: the core behind a command line, for scripts and diagnostics.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "app/cli_config.h"
#include "app/cli_context.h"
#include "app/cli_download.h"
#include "app/cli_parse.h"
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
  std::fputs(kDownloadUsage, stderr);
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
  if (command == "download") {
    UseBinaryStdio();
    return RunDownloadCommand(std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
  }
  if (command == "context") {
    if (args.size() != 2) return Usage();
    return Context(args[1]);
  }
  std::fprintf(stderr, "agent-cli: unknown command \"%s\"\n", command.c_str());
  return Usage();
}
