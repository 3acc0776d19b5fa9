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
inline constexpr const char* kRunRefusedNote = "The user did NOT allow running that command.";

// The question before a command runs ("Run all" answers it for the rest of
// the task unless outside text was read); true when the user allowed it.
bool ConfirmRun(TBrainSession& s, const std::string& command);

void HandleRunAction(TBrainSession& s, TActingDesk& desk, const TActionFields& action, const TCommandRun& run);
void HandleWriteFileAction(TBrainSession& s, const TActionFields& action);
