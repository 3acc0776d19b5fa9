/*
 * Maps error texts of the download engine to a short category by ordered substring rules, and
 * formats byte counts as KB, MB or GB in steps of 1024.
 */
#include "models/download_texts.h"

#include <cstdio>
#include <initializer_list>

#include "base/text.h"

namespace {

// True when any of the parts occurs in the text; the order of the parts does not matter.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string DownloadErrorCategory(std::string_view error) {
  const std::string text = AsciiLower(error);
  if (ContainsAny(text, {"cancelled"})) return "cancelled";
  constexpr std::string_view kStatus = "status code: ";
  // The status rule runs before the others, so "status code: 503 timed out" is an http failure. It
  // takes the three characters after the marker, trimmed, so "status code: 50" gives "http 50".
  if (const size_t at = text.find(kStatus); at != std::string::npos) {
    return "failed: http " + Trim(std::string_view(text).substr(at + kStatus.size(), 3));
  }
  if (ContainsAny(text, {"checksum"})) return "failed: checksum";
  if (ContainsAny(text, {"incomplete"})) return "failed: connection dropped";
  if (ContainsAny(text, {"timeout", "timed out"})) return "failed: timeout";
  if (ContainsAny(text, {"disk", "space", "move the finished"})) return "failed: disk";
  if (ContainsAny(text, {"ssl", "tls", "certificate"})) return "failed: tls";
  if (ContainsAny(text, {"connect", "network", "host"})) return "failed: network";
  return "failed: other";
}

std::string FormatSize(int64_t bytes) {
  constexpr double kKB = 1024.0;
  constexpr double kMB = kKB * 1024;
  constexpr double kGB = kMB * 1024;
  const double size = static_cast<double>(bytes);
  char text[64];
  if (size >= kGB) {
    std::snprintf(text, sizeof text, "%.1f GB", size / kGB);
  } else if (size >= kMB) {
    std::snprintf(text, sizeof text, "%.0f MB", size / kMB);
  } else {
    // %.0f rounds, so 600 bytes read "1 KB" and one byte short of 1 MB reads "1024 KB".
    std::snprintf(text, sizeof text, "%.0f KB", size / kKB);
  }
  return text;
}
