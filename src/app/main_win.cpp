// agent.exe entry: switches that end early, then the interface.
#include <string>
#include <vector>

#include "app/self_check.h"
#include "app/shot_switch.h"
#include "app/start_args.h"
#include "app/startup.h"
#include "base/program_folder.h"
#include "base/text.h"
#include "base/win_include.h"

#include <shellapi.h>

namespace {

std::vector<std::string> CommandLineArguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; list && i < count; ++i) args.push_back(WideToUtf8(list[i]));
  if (list) LocalFree(list);
  return args;
}

}  // namespace

int main() {
  const TStartArgs args = ReadStartArgs(CommandLineArguments());
  if (args.shot) return RunShotSwitch(args.shotTarget, args.shotFile);
  if (args.selfTest) return RunSelfCheck(ProgramFolder() + "\\selftest.log");
  return RunInterface(args);
}
