// The minimum requirements checked before any window is made: a 64-bit
// program, Windows 10 or newer, and enough memory. The rule and its texts are
// portable; the Windows side gathers the facts and shows the box. Main thread.
#pragma once

#include <cstdint>
#include <string>

struct TMachineFacts {
  bool is64Bit = true;
  uint32_t major = 10;  // the system's real version (not the compatibility-shimmed one)
  uint32_t minor = 0;
  uint64_t totalMemoryBytes = 0;
};

// Less than this much physical memory is refused. Deliberately 7 GiB, not 8:
// machines sold with 8 GB report a little less once the firmware and the
// graphics chip have taken their share.
inline constexpr uint64_t kMinimumMemoryBytes = uint64_t{7} << 30;

// One line per reason, each ending with CR LF; empty when the machine qualifies.
std::string RequirementReasons(const TMachineFacts& facts);
// The message box for a machine that does not qualify.
std::string RequirementsTitle();
std::string RequirementsText(const std::string& reasons);
