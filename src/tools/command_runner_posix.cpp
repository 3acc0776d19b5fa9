#include "tools/command_runner.h"

// This build has no shell that opens documents: every "start" reports the
// shell's "no association" code, so nothing claims to have opened.
int SystemShellOpenCode(const std::string&, const std::string&) { return 31; }
