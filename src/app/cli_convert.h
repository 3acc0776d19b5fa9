// "agent-cli convert IN OUT": the chat's save-a-copy converter behind a
// command line, the format taken from OUT's extension. Run on the command
// line's only thread.
#pragma once

#include <string>
#include <vector>

extern const char* const kConvertUsage;

// 0 written, 1 the converter refused (its message on `err`), 2 a bad command line.
int RunConvertCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
