// Low-level helpers for JSON-like text written by models: nesting depth,
// a depth-guarded strict parse, and UTF-8 clean-up. Pure functions; any thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

// The deepest nesting a value may have before it is parsed. Our DOM is built
// recursively, so a reply of ten thousand "[" must never reach the parser;
// no action is nested anywhere near this deep.
inline constexpr int kMaxJsonDepth = 64;

// Strict JSON parse of `text`; nullopt when it is not exactly one JSON value
// or is nested deeper than kMaxJsonDepth.
std::optional<Json> ParseJsonText(std::string_view text);

// `text` with every malformed UTF-8 sequence replaced by U+FFFD. The JSON
// reader refuses malformed bytes inside strings, and a reply cut off in the
// middle of a character must still parse.
std::string ToValidUtf8(std::string_view text);

// The pieces joined into one string. (Also sidesteps a false -Wrestrict of
// g++ 12 at -O3 on chains of "literal" + string.)
std::string Concat(std::initializer_list<std::string_view> pieces);

// ASCII white space as JSON and prose see it.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
