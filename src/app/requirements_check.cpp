/*
 * Turns machine facts into the lines of a refusal message, each ending in CR LF, and builds the
 * message box's title and text around them.
 */
#include "app/requirements_check.h"

#include <cmath>

#include "app/version.h"

namespace {

constexpr char kCrLf[] = "\r\n";

}  // namespace

std::string RequirementReasons(const TMachineFacts& facts) {
  std::string reasons;
  if (!facts.is64Bit) reasons += std::string("- 64-bit Windows is required.") + kCrLf;
  if (facts.major < 10) {
    reasons += "- Windows 10 or newer is required (this is Windows " + std::to_string(facts.major) + "." +
               std::to_string(facts.minor) + ")." + kCrLf;
  }
  if (facts.totalMemoryBytes < kMinimumMemoryBytes) {
    // Bytes to GiB, rounded to the nearest whole number: 6.6 GiB of memory prints as 7 GB.
    const double gib = static_cast<double>(facts.totalMemoryBytes) / static_cast<double>(uint64_t{1} << 30);
    reasons += "- At least 8 GB of RAM is required (this PC has " + std::to_string(std::llround(gib)) + " GB)." +
               kCrLf;
  }
  return reasons;
}

std::string RequirementsTitle() { return std::string(kAppTitle) + " - cannot start"; }

std::string RequirementsText(const std::string& reasons) {
  return std::string("This computer does not meet the minimum requirements:") + kCrLf + kCrLf + reasons + kCrLf +
         "Minimum:  64-bit Windows 10, 8 GB RAM." + kCrLf +
         "Recommended:  Windows 11, 24 GB RAM, and a 16 GB graphics card.";
}
