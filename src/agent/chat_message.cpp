#include "agent/chat_message.h"

#include "base/text.h"

namespace {

Json TextPart(std::string_view text) {
  Json part = Json::MakeObject();
  part["type"] = "text";
  part["text"] = text;
  return part;
}

// A content as a part array: a string becomes one text part.
Json AsParts(const Json& content) {
  if (content.IsArray()) return content;
  Json parts = Json::MakeArray();
  if (content.IsString()) parts.Push(TextPart(content.StringRef()));
  return parts;
}

}  // namespace

Json BuildMessage(std::string_view role, std::string_view text, std::string_view pictureBase64,
                  bool pictureFirst) {
  Json message = Json::MakeObject();
  message["role"] = role;
  if (pictureBase64.empty()) {
    message["content"] = text;
    return message;
  }
  Json picture = Json::MakeObject();
  picture["type"] = "image_url";
  picture["image_url"]["url"] = "data:image/jpeg;base64," + std::string(pictureBase64);
  Json parts = Json::MakeArray();
  if (pictureFirst) parts.Push(picture);
  parts.Push(TextPart(text));
  if (!pictureFirst) parts.Push(picture);
  message["content"] = std::move(parts);
  return message;
}

void MergeAdjacentMessages(Json& messages) {
  if (!messages.IsArray()) return;
  Json::Items& items = messages.GetItems();
  size_t i = 1;
  while (i < items.size()) {
    Json& earlier = items[i - 1];
    const Json& before = earlier;  // const reads never add keys
    const Json& later = items[i];
    const std::string& role = later["role"].StringRef();
    if (!before.IsObject() || !later.IsObject() || role == "system" ||
        before["role"].StringRef() != role) {
      ++i;
      continue;
    }
    const Json& a = before["content"];
    const Json& b = later["content"];
    if (a.IsString() && b.IsString()) {
      earlier["content"] = a.StringRef() + "\r\n\r\n" + b.StringRef();
    } else {
      Json parts = AsParts(a);
      const Json laterParts = AsParts(b);
      for (const Json& part : laterParts.GetItems()) parts.Push(part);
      earlier["content"] = std::move(parts);
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::string StripThinking(std::string_view text) {
  static constexpr std::string_view kClose = "</think>";
  const size_t close = FindIgnoreCase(text, kClose);
  if (close != std::string_view::npos) {
    std::string_view rest = text.substr(close + kClose.size());
    const size_t first = rest.find_first_not_of(" \t\r\n\f\v");
    return first == std::string_view::npos ? std::string() : std::string(rest.substr(first));
  }
  if (FindIgnoreCase(text, "<think>") != std::string_view::npos) return {};
  return std::string(text);
}
