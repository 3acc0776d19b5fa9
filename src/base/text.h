// UTF-8 inside, UTF-16 only at the Win32 call. Portable: used by both builds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// UTF-8 -> UTF-16. Malformed bytes become U+FFFD, so nothing is dropped silently.
std::wstring Utf8ToWide(std::string_view text);
// UTF-16 -> UTF-8. A lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// True when every lead byte is followed by the right number of continuation bytes.
bool IsValidUtf8(std::string_view text);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// ASCII-only case folding: file names, header names, switches.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
// Where `part` first occurs in `text`, compared without (ASCII) case; npos when nowhere.
size_t FindIgnoreCase(std::string_view text, std::string_view part);
// `text` with the first occurrence of `from` (without case) replaced by `to`.
std::string ReplaceFirstIgnoreCase(std::string_view text, std::string_view from, std::string_view to);

std::string Trim(std::string_view text);

// Cuts that never split a character; sizes count bytes.
// The longest start of `text` of at most `maxBytes` bytes.
std::string Utf8Prefix(std::string_view text, size_t maxBytes);
// The longest end of `text` of at most `maxBytes` bytes.
std::string Utf8Suffix(std::string_view text, size_t maxBytes);
// Characters (code points), not bytes.
size_t Utf8CharacterCount(std::string_view text);
// The first `count` characters of `text` (all of it when it has fewer).
std::string Utf8FirstCharacters(std::string_view text, size_t count);
// Length of `text` without an incomplete character at its end (bytes still to
// come from a pipe or a stream).
size_t CompleteUtf8Length(std::string_view text);

// The lines of `text`, ending at CR LF, CR or LF; a final line break starts
// no empty line. The views point into `text`.
std::vector<std::string_view> SplitLineViews(std::string_view text);
