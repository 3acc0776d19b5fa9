// Search result pages (the plain-HTML pages of the search engines) read into
// a numbered list for the brain, and the decoding their links need. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

// At most this many results are listed from one page.
constexpr int kMaxSearchResults = 8;

// "1. Title — https://link\r\n   snippet\r\n" for each result, from the
// DuckDuckGo markup (links behind "uddg="), or, when the page has none, from
// the Bing markup (links behind "u=a1", Base64). Links that do not start with
// "http" and repeated links are left out. Empty when the page holds no result.
std::string ParseSearchResults(std::string_view html);

// "%41" -> "A", "+" -> " "; a "%" without two hexadecimal digits becomes a space.
std::string UrlDecode(std::string_view text);
// Base64 with "-" and "_" for "+" and "/" and the padding left out; "" when
// the text is not Base64.
std::string Base64UrlDecode(std::string_view text);
// A query as a URL wants it: letters, digits and "-_.~" kept, spaces as "+",
// every other byte as %XX.
std::string UrlEncode(std::string_view text);
