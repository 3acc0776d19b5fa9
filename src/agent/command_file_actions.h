// The "run" and "write_file" actions: a command or a file the brain asks for,
// confirmed by the user unless an earlier "all" answer or "autoConfirm" covers
// it, with the result handed back to the brain as DATA. Task thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/action_fields.h"
#include "screen/acting_desk.h"
#include "tools/command_runner.h"

class TBrainSession;

// Runs one confirmed command line with the session's environment.
using TCommandRun = std::function<TCommandResult(const std::string& command, const std::vector<std::string>& env)>;

inline constexpr const char* kRunOutputHeader = "Output of run \"";

void HandleRunAction(TBrainSession& s, TActingDesk& desk, const TActionFields& action, const TCommandRun& run);
void HandleWriteFileAction(TBrainSession& s, const TActionFields& action);
