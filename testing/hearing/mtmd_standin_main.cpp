// llama-mtmd-cli-standin: answers like llama.cpp's multimodal command line from a
// scenario (see testing/README.md).
#include <cstdio>

#include "hearing/hearing_standin.h"
#include "model_server/program_args.h"

namespace {

void Write(FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  HearingStandinIo io;
  io.out = [](const std::string& line) { Write(stdout, line); };
  io.err = [](const std::string& line) { Write(stderr, line); };
  io.environment = [](const char* name) { return EnvironmentValue(name); };
  return RunMtmdStandin(ProgramArguments(argc, argv), io);
}
