// Stand-ins for the two hearing programs the agent runs: the speech
// recogniser (whisper-cli) and the multimodal command line (llama-mtmd-cli).
// Each takes the real program's command line, refuses options the real one
// does not know, checks the audio it is handed, and answers from a scenario
// (see testing/README.md). Main thread of the stand-in program.
#pragma once

#include <functional>
#include <string>
#include <vector>

// How a run went: the process's exit code; its lines were already written.
struct HearingStandinIo {
  std::function<void(const std::string&)> out;  // standard output
  std::function<void(const std::string&)> err;  // standard error
  // Environment lookup (the scenario's fallback location).
  std::function<std::string(const char*)> environment;
};

int RunWhisperStandin(const std::vector<std::string>& arguments, const HearingStandinIo& io);
int RunMtmdStandin(const std::vector<std::string>& arguments, const HearingStandinIo& io);

// A stand-in program's main: its arguments, standard streams line by line
// (flushed, so a reader of the pipe sees each at once) and environment.
int HearingStandinMain(int argc, char** argv,
                       int (*run)(const std::vector<std::string>& arguments, const HearingStandinIo& io));
