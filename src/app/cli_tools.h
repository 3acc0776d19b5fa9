// "agent-cli calc", "agent-cli read" and "agent-cli fetch": the agent's
// calculator, file reader and web reader behind a command line, for scripts
// and checks. Run on the command line's only thread.
#pragma once

#include <string>
#include <vector>

// Each runs on `args` (everything after its name), writes its result to `out`
// and messages to `err`, and returns the exit code: 0 done, 1 the tool
// failed (its reason on `err`), 2 a bad command line.
int RunCalcCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunReadCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunFetchCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

extern const char* const kToolsUsage;
