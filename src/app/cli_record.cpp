#include "app/cli_record.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "models/audio_recorder.h"

const char* const kRecordUsage =
    "  record OUT.wav [--seconds N] [--loopback] [--device N]\n"
    "             record N seconds (default 3, at most 600) from the microphone, or what\n"
    "             this PC plays, into a 16 kHz mono WAV; prints the loudest sample\n";

namespace {

bool ParseWhole(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

int RunRecordCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::string path;
  int seconds = 3;
  int device = -1;
  bool loopback = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--loopback") {
      loopback = true;
    } else if (arg == "--seconds" && hasValue) {
      if (!ParseWhole(args[++i], 1, 600, seconds)) {
        err = "agent-cli record: --seconds needs a whole number from 1 to 600\n";
        return 2;
      }
    } else if (arg == "--device" && hasValue) {
      if (!ParseWhole(args[++i], -1, 1000, device)) {
        err = "agent-cli record: --device needs a device number (-1 for the default)\n";
        return 2;
      }
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      err = "agent-cli record: unknown or incomplete argument \"" + arg + "\"\n";
      return 2;
    }
  }
  if (path.empty()) {
    err = "agent-cli record: the WAV file to write is needed\n";
    return 2;
  }

  TAudioRecorder recorder;
  if (!recorder.StartRecording(device, loopback)) {
    err = loopback ? "agent-cli record: what this PC plays cannot be recorded here\n"
                   : "agent-cli record: no microphone could be opened\n";
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (!recorder.StopAndSave(path)) {
    err = "agent-cli record: nothing was recorded (or " + path + " could not be written)\n";
    return 1;
  }
  out = "recorded " + path + " peak=" + std::to_string(recorder.Peak()) + "\n";
  return 0;
}
