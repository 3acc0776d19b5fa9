/*
 * Classifies text handed to the shell: web addresses by their scheme prefix, remote or device
 * paths by two leading separators, and documents by extension. IsDocumentFile refuses anything
 * with a scheme or a remote or device prefix before it looks at the extension, so a document name
 * behind such a prefix is still refused.
 */
#include "tools/open_rules.h"

#include <string>

#include "base/text.h"

namespace {

// Lower case with the dot, compared whole against the lowered extension, so ".DOCX" matches while
// ".docx2" does not.
constexpr std::string_view kDocumentTypes[] = {
    ".pdf", ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp", ".rtf", ".txt",
    ".md",  ".csv", ".tsv",  ".json", ".xml", ".log", ".htm",  ".html", ".epub", ".png", ".jpg", ".jpeg",
    ".gif", ".bmp", ".tif",  ".tiff", ".webp", ".heic", ".avif", ".ico", ".svg",  ".mp3", ".wav", ".flac",
    ".ogg", ".m4a", ".aac",  ".wma", ".opus", ".mp4", ".mkv",  ".avi",  ".mov",  ".wmv", ".webm",
};

std::string_view WithoutTrailingDotsAndSpaces(std::string_view path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  return path;
}

// "ms-settings:display", "search-ms:…": a scheme of two or more characters
// before the first colon, with no folder separator in front of it.
bool HasScheme(std::string_view text) {
  const size_t colon = text.find(':');
  // Requiring the colon at index 2 or later lets a drive letter through: in "C:\a.pdf" the colon
  // is at index 1.
  return colon != std::string_view::npos && colon >= 2 && text.substr(0, colon).find_first_of("\\/") == std::string_view::npos;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  return StartsWithIgnoreCase(address, "https://") || StartsWithIgnoreCase(address, "http://") ||
         StartsWithIgnoreCase(address, "mailto:");
}

bool IsRemoteOrDevicePath(std::string_view path) {
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

bool IsDocumentFile(std::string_view path) {
  if (HasScheme(path) || IsRemoteOrDevicePath(path)) return false;
  const std::string_view name = WithoutTrailingDotsAndSpaces(path);
  const size_t dot = name.find_last_of('.');
  // A dot followed by a separator belongs to a folder name, as in "C:\docs.pdf\run"; a name with
  // no dot has no type.
  if (dot == std::string_view::npos || name.find_first_of("\\/", dot) != std::string_view::npos) return false;
  const std::string extension = AsciiLower(name.substr(dot));
  for (const std::string_view type : kDocumentTypes) {
    if (extension == type) return true;
  }
  return false;
}
