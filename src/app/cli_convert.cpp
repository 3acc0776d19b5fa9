#include "app/cli_convert.h"

#include "screen/picture_files.h"

const char* const kConvertUsage =
    "  convert IN OUT\n"
    "             save a copy of the picture IN as OUT, in the format of OUT's extension\n";

int RunConvertCommand(const std::vector<std::string>& args, std::string&, std::string& err) {
  if (args.size() != 2) {
    err += "agent-cli convert: a source picture and a target file are needed\n";
    return 2;
  }
  const std::string message = SaveCopyAs(args[0], args[1]);
  if (message.empty()) return 0;
  err += message + "\n";
  return 1;
}
