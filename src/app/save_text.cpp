#include "app/save_text.h"

#include "base/text.h"

std::optional<TSavedText> PrepareSavedText(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = AsciiLower(trimmed);
  if (!lower.starts_with("<svg")) return TSavedText{".html", std::move(trimmed)};
  if (lower.find("xmlns") == std::string::npos) {
    trimmed.replace(0, 4, std::string("<svg xmlns=\"") + kSvgNamespace + "\"");
  }
  return TSavedText{".svg", std::move(trimmed)};
}
