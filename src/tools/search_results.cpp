/*
 * Turns a search result page into a numbered list by scanning a lower-cased copy for link markers,
 * then cutting titles and snippets from the original at the same positions. DuckDuckGo markup is
 * tried first, and Bing's only when that yields nothing. Both readers use Between to take an
 * element's text, Fresh to drop non-web and repeated links, and AddResult to format each entry.
 * The URL helpers decode the links these pages carry and encode queries.
 */
#include "tools/search_results.h"

#include <cctype>

#include "base/base64.h"
#include "base/text.h"
#include "tools/html_text.h"
#include "tools/text_path.h"

namespace {

// How far after a DuckDuckGo title its snippet may start, and a Bing snippet
// after its title; anything further belongs to another result.
constexpr size_t kDuckDuckGoSnippetReach = 800;
constexpr size_t kBingSnippetReach = 1200;
constexpr size_t kBingSnippetBytes = 300;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text between the first ">" at or after `from` and the following `end`
// tag, both found in `lower`, cut from `page`; npos-safe.
std::string_view Between(std::string_view page, std::string_view lower, size_t from, std::string_view end,
                         size_t* after = nullptr) {
  // Positions found in lower are applied to page, so the two must line up byte for byte. A missing
  // '>' or end tag gives an empty view and leaves *after untouched.
  const size_t open = lower.find('>', from);
  if (open == std::string_view::npos) return {};
  const size_t close = lower.find(end, open + 1);
  if (close == std::string_view::npos) return {};
  if (after != nullptr) *after = close + end.size();
  return page.substr(open + 1, close - open - 1);
}

// Keeps a link when it is a web address not listed yet.
bool Fresh(const std::string& link, std::string& seen) {
  if (!AsciiLower(link).starts_with("http")) return false;
  std::string key = "|";
  key.append(AsciiLower(link)).append("|");
  if (seen.find(key) != std::string::npos) return false;
  seen += key;
  return true;
}

void AddResult(std::string& out, int number, const std::string& title, const std::string& link,
               const std::string& snippet) {
  out.append(std::to_string(number)).append(". ").append(title).append(" \u2014 ").append(link).append("\r\n");
  if (!snippet.empty()) out.append("   ").append(snippet).append("\r\n");
}

std::string DuckDuckGoResults(std::string_view page, std::string_view lower) {
  std::string out;
  std::string seen;
  int count = 0;
  for (size_t at = lower.find("uddg="); at != std::string_view::npos && count < kMaxSearchResults;
       at = lower.find("uddg=", at)) {
    const size_t start = at + 5;
    // The link runs to the first space, quote, '&' or '<'; it is decoded from page, not lower, so
    // its letter case survives.
    size_t end = lower.find_first_of(" \"&<", start);
    if (end == std::string_view::npos) end = lower.size();
    // Moving at before any continue keeps a skipped link from being found again.
    at = end;
    const std::string link = UrlDecode(page.substr(start, end - start));
    if (!Fresh(link, seen)) continue;
    size_t title_end = end;
    std::string title = HtmlToText(Between(page, lower, end, "</a>", &title_end));
    if (title.empty()) title = link;
    std::string snippet;
    const size_t marker = lower.find("result__snippet", title_end);
    // marker was searched from title_end, so the unsigned difference cannot wrap.
    if (marker != std::string_view::npos && marker - title_end < kDuckDuckGoSnippetReach) {
      snippet = HtmlToText(Between(page, lower, marker, "</a>"));
    }
    AddResult(out, ++count, title, link, snippet);
    // Resuming after the title's end tag skips any "uddg=" inside the title.
    at = title_end;
  }
  return out;
}

std::string BingResults(std::string_view page, std::string_view lower) {
  std::string out;
  std::string seen;
  int count = 0;
  for (size_t at = lower.find("<h2"); at != std::string_view::npos && count < kMaxSearchResults;
       at = lower.find("<h2", at)) {
    const size_t marker = lower.find("u=a1", at);
    // With no "u=a1" after this heading, no later heading can have one either, so the scan stops.
    if (marker == std::string_view::npos) break;
    size_t end = marker + 4;
    while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '_' ||
                                  lower[end] == '-')) {
      ++end;
    }
    at = end;
    // The token (letters, digits, '_' and '-') is decoded from page, because Base64 is
    // case-sensitive.
    const std::string link = Base64UrlDecode(page.substr(marker + 4, end - marker - 4));
    if (!Fresh(link, seen)) continue;
    size_t title_end = end;
    std::string title = HtmlToText(Between(page, lower, end, "</a>", &title_end));
    if (title.empty()) title = link;
    std::string snippet;
    // The first "<p" within kBingSnippetReach bytes after the title; its text goes to TruncateUtf8
    // with kBingSnippetBytes and an ellipsis.
    const size_t paragraph = lower.find("<p", title_end);
    if (paragraph != std::string_view::npos && paragraph - title_end < kBingSnippetReach) {
      snippet = TruncateUtf8(HtmlToText(Between(page, lower, paragraph, "</p>")), kBingSnippetBytes, " \u2026");
    }
    AddResult(out, ++count, title, link, snippet);
    at = title_end;
  }
  return out;
}

}  // namespace

std::string ParseSearchResults(std::string_view html) {
  const std::string lower = AsciiLower(html);
  std::string results = DuckDuckGoResults(html, lower);
  if (results.empty()) results = BingResults(html, lower);
  return results;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      // Example: in "a%4" the '%' has no second digit, so the result is "a 4".
      out += ' ';
    }
  }
  return out;
}

std::string Base64UrlDecode(std::string_view text) {
  std::string standard(text);
  for (char& c : standard) {
    if (c == '_') c = '/';
    if (c == '-') c = '+';
  }
  while (standard.size() % 4 != 0) standard += '=';
  // Padding was added above to a multiple of four (six characters get two '='); a failed decode
  // gives an empty string.
  const Result<std::string> decoded = Base64Decode(standard);
  return decoded.ok() ? *decoded : std::string();
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High four bits, then low: '/' (0x2F) becomes "%2F".
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}
