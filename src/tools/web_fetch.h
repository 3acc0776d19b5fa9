// The web behind the brain's "load" action: a page's readable text, or a web
// search's results as a numbered list. Blocking; runs on the task thread (a
// fresh HTTP request per address, nothing shared).
#pragma once

#include <string>
#include <string_view>

// The search pages, tried in this order with the encoded query appended: the
// HTML and lite result pages of DuckDuckGo, and Bing's as a last resort.
inline constexpr std::string_view kDuckDuckGoHtmlBase = "https://html.duckduckgo.com";
inline constexpr std::string_view kDuckDuckGoLiteBase = "https://lite.duckduckgo.com";
inline constexpr std::string_view kBingBase = "https://www.bing.com";

// A page's text is cut to this many bytes, with " ...(truncated)".
constexpr size_t kPageTextLimit = 128000;

struct WebFetchSettings {
  // The search engines' addresses (scheme and host); tests point them at a
  // loopback server.
  std::string duckduckgo_html = std::string(kDuckDuckGoHtmlBase);
  std::string duckduckgo_lite = std::string(kDuckDuckGoLiteBase);
  std::string bing = std::string(kBingBase);
  // Longest wait for the connection and for each piece of the answer.
  int timeout_ms = 20'000;
  // Bytes of a page read at most; the rest is not waited for.
  size_t max_page_bytes = 8u << 20;
};

// Every search page at `base` (scheme and host, a test's loopback server);
// an empty base keeps the engines' own addresses.
WebFetchSettings SearchEnginesAt(std::string_view base);

struct WebText {
  std::string text;   // UTF-8; empty when nothing usable came back
  std::string error;  // why not, when known
};

// `input` is a page address ("http://", "https://") or else a search query;
// a Google search address is searched for its query on the pages above.
WebText FetchWebText(std::string_view input, const WebFetchSettings& settings = {});
