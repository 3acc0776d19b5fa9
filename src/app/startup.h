// The interface's start-up after the switches that end early: the single
// instance, the minimum requirements, the splash, the windows and the message
// loop. Windows build only; the main thread, once.
#pragma once

#include "app/start_args.h"

// Returns the process's exit code.
int RunInterface(const TStartArgs& args);
