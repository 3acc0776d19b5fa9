#include "app/bridge_files.h"

#include "app/bridge_request.h"
#include "app/chat_import.h"
#include "app/page_file_rules.h"
#include "base/files.h"
#include "base/text.h"

namespace {

// Page files are small; this only keeps a stray big file from being read whole.
constexpr uint64_t kMaxFileBytes = 64u << 20;
// A generated video is a few megabytes; a longer film is not read into memory
// to be shown in the chat.
constexpr uint64_t kMaxMediaBytes = 256u << 20;

// The extension without its dot, lower-cased ("" when there is none).
std::string ExtensionOf(std::string_view name) {
  const std::string extension = FileExtension(name);
  return extension.empty() ? extension : AsciiLower(std::string_view(extension).substr(1));
}

// The file at `path` with its type, or a bare 404 when it cannot be read.
void SendFile(const std::string& path, const std::string& type, uint64_t maxBytes, HttpResponseWriter& writer) {
  Result<std::string> bytes = FileExists(path) ? ReadFileBytes(path, maxBytes) : MakeError("missing");
  if (!bytes) {
    writer.Send(404, "", "", BridgeHeaders());
    return;
  }
  writer.Send(200, type, *bytes, BridgeHeaders());
}

// Names Windows opens as devices whatever folder or extension they carry
// (reading "con" would wait for console input).
bool IsDeviceName(std::string_view segment) {
  const std::string stem = AsciiLower(segment.substr(0, segment.find('.')));
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (stem == device) return true;
  }
  // com1..com9 and lpt1..lpt9 (also with superscript digits, which Windows takes too).
  if (stem.size() >= 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0)) {
    const std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
  }
  return false;
}

bool IsServableSegment(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;  // hidden names, "." and ".."
  // Windows drops trailing dots and spaces, so "agent.htm." would open another name than checked.
  if (segment.back() == '.' || segment.back() == ' ') return false;
  for (const char c : segment) {
    const auto u = static_cast<unsigned char>(c);
    // ':' makes drive names and data streams; the rest are not allowed in Windows names.
    if (u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  return !IsDeviceName(segment);
}

}  // namespace

bool IsServableName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  while (true) {
    const size_t slash = name.find('/');
    if (!IsServableSegment(name.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

std::string BridgeContentType(std::string_view name) {
  const std::string extension = ExtensionOf(name);
  // Only what the page itself loads: settings (config.json), chats and other
  // data files of the agent folder are never handed to a browser tab.
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"htm", "text/html; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
  };
  for (const auto& entry : kTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return {};
}

void ServeAgentFile(const std::string& agentFolder, std::string_view name, HttpResponseWriter& writer) {
  const std::string type = BridgeContentType(name);
  if (!IsServableName(name) || type.empty()) {
    writer.Send(404, "", "", BridgeHeaders());
    return;
  }
  std::string relative(name);
  for (char& c : relative) {
    if (c == '/') c = PathSeparator();  // the long-path form takes no forward slashes
  }
  SendFile(JoinPath(agentFolder, relative), type, kMaxFileBytes, writer);
}

std::string MediaContentType(std::string_view name) {
  const std::string extension = ExtensionOf(name);
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"bmp", "image/bmp"},   {"avif", "image/avif"}, {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},   {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mkv", "video/x-matroska"},
      {"wav", "audio/wav"},   {"mp3", "audio/mpeg"},  {"ogg", "audio/ogg"},   {"opus", "audio/ogg"},
      {"flac", "audio/flac"}, {"m4a", "audio/mp4"},
  };
  for (const auto& entry : kTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return {};
}

void ServeLocalMedia(std::string_view path, HttpResponseWriter& writer) {
  const std::string type = MediaContentType(path);
  if (type.empty() || !IsLocalDrivePath(path) || !IsServableName(path.substr(3))) {
    writer.Send(404, "", "", BridgeHeaders());
    return;
  }
  std::string local(path);
  for (char& c : local) {
    if (c == '/') c = '\\';
  }
  SendFile(local, type, kMaxMediaBytes, writer);
}
