// "agent-cli calc", "read", "fetch" and "write": the agent's calculator, file
// reader, web reader and file writers behind a command line, for scripts and
// checks. Run on the command line's only thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Each runs on `args` (everything after its name), writes its result to `out`
// and messages to `err`, and returns the exit code: 0 done, 1 the tool
// failed (its reason on `err`), 2 a bad command line.
int RunCalcCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunReadCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunFetchCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
// "write OUT": standard input written to OUT by the writer "write_file" picks
// for OUT's extension (a workbook from comma-separated text, a document, or the
// text as it is). A ".pdf" needs the program's web view and is refused.
int RunWriteCommand(const std::vector<std::string>& args, std::FILE* in, std::string& out, std::string& err);

extern const char* const kToolsUsage;
