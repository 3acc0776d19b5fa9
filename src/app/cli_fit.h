// "agent-cli fit": which catalogue entry each role gets on this machine, or on
// one described by its sizes, with the fit quality and the capability report
// the user would see before a download. Runs on the command line's only thread.
#pragma once

#include <string>
#include <vector>

// Runs the command on `args` (everything after "fit"); writes the result to
// `out` and messages to `err`. Returns the exit code (0 done, 1 the catalogue
// could not be read, 2 usage).
int RunFitCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

extern const char* const kFitUsage;
