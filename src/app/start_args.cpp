#include "app/start_args.h"

#include <limits>

namespace {

constexpr char kBeside[] = "--beside=";
constexpr size_t kBesideLength = sizeof(kBeside) - 1;
constexpr size_t kBesideDigits = 20;

}  // namespace

WindowHandle ParseBesideHandle(const std::string& text) {
  const std::string digits = text.substr(0, kBesideDigits);
  if (digits.empty()) return kNoWindow;
  WindowHandle value = 0;
  constexpr WindowHandle kMax = std::numeric_limits<WindowHandle>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') return kNoWindow;
    const auto digit = static_cast<WindowHandle>(c - '0');
    if (value > (kMax - digit) / 10) return kNoWindow;  // does not fit a handle
    value = value * 10 + digit;
  }
  return value;
}

TStartArgs ReadStartArgs(const std::vector<std::string>& args) {
  TStartArgs start;
  start.noArguments = args.empty();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-shot" && !start.shot) {
      start.shot = true;
      if (i + 1 < args.size()) start.shotTarget = args[i + 1];
      if (i + 2 < args.size()) start.shotFile = args[i + 2];
    }
    if (args[i] == "-test") start.selfTest = true;
  }
  for (const std::string& arg : args) {
    if (arg.compare(0, kBesideLength, kBeside) == 0) {
      start.besideGiven = true;
      start.beside = ParseBesideHandle(arg.substr(kBesideLength));
    } else if (arg == "--restart-elevated") {
      start.restartElevated = true;
    } else if (start.companion.empty()) {
      start.companion = arg;
    }
  }
  return start;
}
