// The native build's machine: memory from /proc/meminfo and the processor's
// name from /proc/cpuinfo. It has no graphics adapters to list, so the choice
// sees a machine without a graphics card.
#include <fstream>
#include <string>

#include "base/text.h"
#include "models/machine.h"

namespace {

// "MemTotal:       16314556 kB" -> bytes; -1 when the line is not there.
int64_t MeminfoBytes(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + ":");
  const size_t start = text.rfind(key + ":", 0) == 0 ? 0 : (at == std::string::npos ? at : at + 1);
  if (start == std::string::npos) return -1;
  const size_t value = start + key.size() + 1;
  try {
    return static_cast<int64_t>(std::stoll(text.substr(value, 32))) * 1024;
  } catch (...) {
    return -1;
  }
}

std::string ReadAll(const char* path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

MachineFacts MeasureMachineFacts() {
  MachineFacts facts;
  const std::string meminfo = ReadAll("/proc/meminfo");
  const int64_t total = MeminfoBytes(meminfo, "MemTotal");
  if (total > 0) facts.totalRamBytes = static_cast<uint64_t>(total);
  facts.availableRamBytes = MeminfoBytes(meminfo, "MemAvailable");

  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon != std::string::npos) facts.cpuName = Trim(line.substr(colon + 1));
    break;
  }
  return facts;
}
