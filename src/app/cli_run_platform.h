// The platform's half of "agent-cli run": on Windows the task acts on the real
// desktop through the program's own operation set; natively there is no
// desktop, so a task ends when it needs the screen. Command line's main thread.
#pragma once

#include "app/cli_run.h"

TRunPlatform CliRunPlatform();
