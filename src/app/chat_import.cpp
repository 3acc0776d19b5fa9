#include "app/chat_import.h"

#include <algorithm>

#include "base/text.h"

namespace {

// Roles a saved chat holds. "system" is never saved: an imported one would
// become part of the brain's instructions.
bool IsKeptRole(const std::string& role) {
  return role == "user" || role == "assistant" || role == "media" || role == "debug" || role == "tool";
}

bool IsReservedDeviceName(std::string_view part) {
  // The name before the first dot counts ("NUL.txt" is the device NUL).
  const std::string base = AsciiLower(Trim(part.substr(0, part.find('.'))));
  static const char* const kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(std::begin(kNames), std::end(kNames), base) != std::end(kNames)) return true;
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '0' && base[3] <= '9';
}

// The content as text: a string, or the text parts of a list (picture parts
// are not kept). Null for anything else.
bool ContentAsText(const Json& content, std::string& text) {
  if (content.IsString()) {
    text = content.StringRef();
    return true;
  }
  if (!content.IsArray()) return false;
  for (const Json& part : content.GetItems()) {
    if (!part.IsObject()) return false;
    if (part["type"].AsString() == "text" && part["text"].IsString()) {
      if (!text.empty()) text += "\n";
      text += part["text"].StringRef();
    }
  }
  return true;
}

}  // namespace

bool IsLocalDrivePath(std::string_view path) {
  if (path.size() < 4) return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  if (path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  std::string_view rest = path.substr(3);
  // A second colon names a data stream (or something stranger).
  if (rest.find(':') != std::string_view::npos) return false;
  for (const char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    if (part == "..") return false;
    if (IsReservedDeviceName(part)) return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

Result<Json> NormaliseImportedChat(std::string_view text) {
  if (text.size() > kImportMaxFileBytes) return MakeError("The file is too large to be a chat.");
  if (!IsValidUtf8(text)) return MakeError("The file is not UTF-8 text.");
  auto parsed = Json::Parse(text);
  if (!parsed.ok()) return MakeError("The file is not valid JSON.");
  if (!parsed->IsArray()) return MakeError("The file does not hold a list of chat messages.");
  if (parsed->size() > kImportMaxMessages) return MakeError("The chat has too many messages.");
  Json messages = Json::MakeArray();
  for (const Json& message : parsed->GetItems()) {
    if (!message.IsObject() || !message["role"].IsString()) {
      return MakeError("An entry of the file is not a chat message.");
    }
    const std::string& role = message["role"].StringRef();
    if (!IsKeptRole(role)) continue;
    std::string content;
    if (!ContentAsText(message["content"], content)) return MakeError("A chat message has no text.");
    content = Utf8Prefix(content, kImportMaxContentBytes);
    if (role == "media" && !IsLocalDrivePath(Trim(content))) {
      return MakeError("The chat names a file that is not on this computer's drives: " + Utf8Prefix(content, 200));
    }
    Json kept = Json::MakeObject();
    kept["role"] = role;
    kept["content"] = role == "media" ? Trim(content) : content;
    if (const Json* data = message.Find("data"); data && role == "user") {
      // A DATA item: kept only with a lifetime the session can count down.
      if (!data->IsInt() || data->AsInt() <= 0) continue;
      kept["data"] = std::min(data->AsInt(), kImportMaxDataLifetime);
    }
    messages.Push(std::move(kept));
  }
  if (messages.empty()) return MakeError("The chat holds no message.");
  return messages;
}
