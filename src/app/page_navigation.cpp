#include "app/page_navigation.h"

#include "base/text.h"

namespace {

constexpr std::string_view kFileScheme = "file:";
constexpr std::string_view kAgentFolderPart = "/agent/";

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == ':' ||
         c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '$' || c == '&' || c == '\'' ||
         c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == '@';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The folder as an address path: forward slashes, no trailing slash.
std::string SlashedFolder(std::string_view folder) {
  std::string path(folder);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// What follows "file:" in the page's address: "///C:/folder/agent/agent.htm"
// for a folder on a drive, "//server/share/folder/agent/agent.htm" for one on
// a network share. Empty without a folder.
std::string PagePath(std::string_view programFolder, std::string_view pageFile) {
  const std::string folder = SlashedFolder(programFolder);
  if (folder.empty()) return {};
  return (folder.rfind("//", 0) == 0 ? "" : "///") + folder + std::string(kAgentFolderPart) + std::string(pageFile);
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The scheme in lower case ("" when the address has none).
std::string SchemeOf(std::string_view address) {
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return i == 0 ? std::string() : AsciiLower(address.substr(0, i));
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return {};
}

}  // namespace

std::string FileAddress(std::string_view path) {
  std::string slashed = SlashedFolder(path);
  if (slashed.rfind("//", 0) != 0) slashed.insert(0, "///");
  std::string address(kFileScheme);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : slashed) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptAsIs(byte)) {
      address += c;
    } else {
      address += '%';
      address += kHex[byte >> 4];
      address += kHex[byte & 0x0F];
    }
  }
  return address;
}

std::string AgentPageAddress(std::string_view programFolder, std::string_view pageFile) {
  return FileAddress(SlashedFolder(programFolder) + std::string(kAgentFolderPart) + std::string(pageFile));
}

TNavigationAction DecideNavigation(std::string_view address, std::string_view programFolder,
                                   std::string_view pageFile) {
  const std::string scheme = SchemeOf(address);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return TNavigationAction::kOpenInBrowser;
  // Only this folder's file can be the page: the same path on another drive
  // or share, or anywhere on the web, is someone else's page.
  const std::string page = PagePath(programFolder, pageFile);
  if (page.empty() || !StartsWithIgnoreCase(address, kFileScheme)) return TNavigationAction::kBlock;
  std::string_view path = address.substr(kFileScheme.size());
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = PercentDecoded(path);
  for (char& c : decoded) {
    if (c == '\\') c = '/';
  }
  return EqualsIgnoreCase(decoded, page) ? TNavigationAction::kAllow : TNavigationAction::kBlock;
}
