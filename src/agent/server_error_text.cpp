#include "agent/server_error_text.h"

#include "base/text.h"

namespace {

// llama.cpp's server says "image input is not supported - hint: ... mmproj";
// other servers word it their own way but name images and support.
bool RefusesPictures(std::string_view message) {
  const std::string lower = AsciiLower(message);
  return lower.find("mmproj") != std::string::npos ||
         (lower.find("image") != std::string::npos && lower.find("not supported") != std::string::npos);
}

}  // namespace

std::string ServerErrorText(const Json& error, std::string_view model) {
  const std::string dump = error.Dump();
  if (RefusesPictures(dump)) {
    const std::string trimmed = Trim(model);
    std::string name = "in use";
    if (!trimmed.empty()) name = std::string("\"").append(trimmed).append("\"");
    return "⚠️ The model " + name +
           " has no VISION (it cannot see images), so it cannot watch the screen. Please choose a vision (VL) "
           "model in Settings. [[settings]]";
  }
  return "Server error: " + dump;
}
