// "agent-cli download URL --to FILE [--sha256 HEX] [--unzip-to DIR]": one file
// through the real download engine, for scripts and checks. Each progress rows
// text goes to standard output as one JSON line as it comes, the result last:
// {"ok":true,"file":...} or {"ok":false,"error":...,"category":...}. A killed
// run leaves its ".part" file, and the next run resumes it. Runs on the
// command line's main thread, which takes the engine's calls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs the command on `args` (everything after "download"); messages about
// the command line go to `err`. Returns 0 when the file is in place and
// verified, 1 when the download failed, 2 for a bad command line.
int RunDownloadCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The usage lines of the command, for agent-cli's help.
extern const char* const kDownloadUsage;
