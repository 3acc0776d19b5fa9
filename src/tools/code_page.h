// The legacy code pages pages and text files still come in (Japanese, Chinese,
// Korean, Cyrillic, Central European...), named as a Content-Type or <meta>
// names them, and their conversion to UTF-8 through the system: the code page
// converter on Windows, the C library's iconv natively. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct CodePage {
  unsigned number = 0;     // the Windows code page
  const char* iconv_name;  // the same code page as the C library's iconv knows it
};

// The code page a charset label names (any case, surrounding spaces ignored);
// none for UTF-8, UTF-16, Windows-1252 and its aliases (converted without the
// system) and for labels this table does not know.
std::optional<CodePage> CodePageOfCharset(std::string_view label);

// `bytes` in `page` as UTF-8. Bytes that are no character of the code page
// become a replacement character; an error only when the system cannot
// convert that code page at all.
Result<std::string> CodePageToUtf8(std::string_view bytes, const CodePage& page);

// The code page text files of this user are in when they are neither UTF-8
// nor declare their charset: the system's ANSI code page on Windows (932 on a
// Japanese system); none natively, or when it is Windows-1252.
std::optional<CodePage> SystemCodePage();
