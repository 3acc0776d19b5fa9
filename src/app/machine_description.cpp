#include "app/machine_description.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

Json DescribeMachine(const MachineFacts& facts, const TDisplayFacts& display) {
  Json machine = Json::MakeObject();
  if (!facts.windowsBuild.empty()) machine["windows"] = facts.windowsBuild;
  if (!facts.cpuName.empty()) machine["cpu"] = facts.cpuName;
  const int gpu = MostDedicatedAdapter(facts.adapters);
  if (gpu >= 0 && !facts.adapters[gpu].description.empty()) {
    machine["gpu"] = facts.adapters[gpu].description;
    machine["vramGB"] = static_cast<int64_t>(std::llround(facts.adapters[gpu].dedicatedBytes / kGiB));
  }
  if (facts.totalRamBytes > 0) machine["ramGB"] = static_cast<int64_t>(std::llround(facts.totalRamBytes / kGiB));
  if (display.logicalWidth > 0) {
    const long scale = std::lround(display.dpi / 96.0 * display.physicalWidth / display.logicalWidth * 100);
    char screen[64];
    std::snprintf(screen, sizeof screen, "%dx%d @%ld%%", display.physicalWidth, display.physicalHeight, scale);
    machine["screen"] = screen;
  }
  if (display.monitors > 1) machine["monitors"] = display.monitors;
  machine["bits"] = 64;
  if (!display.arch.empty()) machine["arch"] = display.arch;
  if (display.arch == "arm64") machine["emulated"] = true;
  return machine;
}

Json DescribeMachine() { return DescribeMachine(MeasureMachineFacts(), MeasureDisplayFacts()); }
