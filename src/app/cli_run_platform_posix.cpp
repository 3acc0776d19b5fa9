#include "app/cli_run_platform.h"

TRunPlatform CliRunPlatform() { return TRunPlatform{}; }
