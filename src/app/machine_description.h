// The machine as the usage statistics describe it: Windows build, processor,
// graphics card and its memory, memory, screen, monitors and architecture.
// Only names and sizes: nothing that identifies the user. Any thread.
#pragma once

#include <string>

#include "base/json.h"
#include "models/machine.h"

// What only the platform can tell besides the machine facts.
struct TDisplayFacts {
  int physicalWidth = 0, physicalHeight = 0;
  int logicalWidth = 0;
  int dpi = 96;
  int monitors = 1;
  std::string arch;  // "x86", "x64", "arm64" or "" when unknown
};
TDisplayFacts MeasureDisplayFacts();

// The description's keys in their order, each only when it is known.
Json DescribeMachine(const MachineFacts& facts, const TDisplayFacts& display);
// This machine.
Json DescribeMachine();
