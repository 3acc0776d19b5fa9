// What "savetext" writes: a document text from the page saved as an SVG
// picture when it is one, else as an HTML page. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

struct TSavedText {
  std::string extension;  // ".svg" or ".html"
  std::string text;       // what goes into the file (UTF-8, no byte-order mark)
};

// Nothing for a blank text. A text that begins with "<svg" (any case) is an
// SVG picture; without any "xmlns" it gains the SVG namespace in its first
// tag, which viewers need to show it as a picture.
std::optional<TSavedText> PrepareSavedText(std::string_view text);
