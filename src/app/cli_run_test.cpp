/*
 * Checks two pure functions of the run command inside the test process. ParseRunArgs must accept
 * or refuse each argument list, and RunExitCode must turn each result word into its exit code.
 */
#include "app/cli_run.h"

#include <gtest/gtest.h>

namespace {

// A blank task, a second loose word, a zero or non-numeric timeout, a timeout flag with no value
// and an unknown flag are each refused.
TEST(CliRun, ArgumentsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"Open Notepad."}, true},
      {{"Open Notepad.", "--yes", "--timeout", "30", "--agent-folder", "x"}, true},
      {{}, false},
      {{"   "}, false},
      {{"one", "two"}, false},
      {{"task", "--timeout", "0"}, false},
      {{"task", "--timeout", "10s"}, false},
      {{"task", "--timeout"}, false},
      {{"task", "--colour"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " ...");
    EXPECT_EQ(ParseRunArgs(c.args).ok(), c.ok);
  }
}

// An empty result word maps to kRunError, the same code as "error".
TEST(CliRun, ResultsMapToExitCodes) {
  struct Case {
    const char* result;
    int code;
  } cases[] = {{"done", kRunDone},   {"stopped", kRunStopped}, {"stuck", kRunStuck},
               {"limit", kRunLimit}, {"error", kRunError},     {"", kRunError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(RunExitCode(c.result), c.code);
  }
}

}  // namespace
