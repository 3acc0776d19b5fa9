// Text in other encodings turned into UTF-8: files and web pages that are not
// UTF-8. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

// Windows-1252 (a superset of Latin-1 in its printable range, and what pages
// labelled ISO-8859-1 really use). Its five unassigned bytes become U+FFFD.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-16 without its byte-order mark; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// Bytes labelled with `charset` (as a Content-Type or <meta> names it, any
// case) as UTF-8: UTF-8 is kept, Windows-1252/Latin-1/ASCII and UTF-16
// converted, the legacy code pages of code_page.h converted by the system.
// Unknown labels, no label and bytes that are not what their label says are
// read as UTF-8 when they are valid UTF-8, else as Windows-1252, so the result
// is always valid UTF-8.
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// The charset a Content-Type names ("text/html; charset=Shift_JIS"), lower
// case; "" when it names none.
std::string CharsetOfContentType(std::string_view content_type);
// The charset a page or file declares near its start: a <meta> charset or an
// XML declaration's encoding, lower case; "" when it declares none.
std::string DeclaredCharset(std::string_view text);
