// "agent-cli record OUT.wav": records from the microphone (or, with
// --loopback, what the computer plays) for a few seconds into the WAV the
// recogniser is given, and prints the loudest sample. For support: it shows
// whether this PC's sound devices can be heard at all. Run on the command
// line's only thread.
#pragma once

#include <string>
#include <vector>

extern const char* const kRecordUsage;

// 0 recorded, 1 the device could not be opened or gave nothing, 2 a bad command line.
int RunRecordCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
