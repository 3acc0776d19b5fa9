// The program's command line as the interface reads it: the switches that end
// early ("-shot", "-test"), the mark of an elevated restart, the window to
// open beside ("--beside=<decimal handle>") and the companion target (the
// program the agent attaches to). Plain values; read once on the main thread.
#pragma once

#include <string>
#include <vector>

#include "screen/window_handle.h"

struct TStartArgs {
  bool shot = false;        // "-shot" target file
  std::string shotTarget;
  std::string shotFile;
  bool selfTest = false;    // "-test"
  bool restartElevated = false;
  bool besideGiven = false;  // an argument began with "--beside="
  WindowHandle beside = kNoWindow;  // 0 when the number could not be read
  std::string companion;    // the first other argument; empty without one
  bool noArguments = true;  // started without any argument (the splash shows)
};

// `args` are the arguments after the program's own name. Compared exactly
// (case-sensitive), as the command line is documented.
TStartArgs ReadStartArgs(const std::vector<std::string>& args);

// The number after "--beside=": at most 20 characters, all decimal digits,
// fitting a handle; anything else reads as 0.
WindowHandle ParseBesideHandle(const std::string& digits);
