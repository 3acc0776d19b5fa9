// Readable text from HTML and from the XML inside office documents, for the
// brain: scripts, styles, navigation, page headers and footers dropped, tags
// gone, entities decoded, all whitespace runs one space (one long line).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

std::string HtmlToText(std::string_view html);

// Text of neighbouring elements kept apart ("<t>a</t><t>b</t>" reads "a b").
std::string XmlToText(std::string_view xml);

// "&amp;", "&lt;", "&#8212;", "&#x3C;" ... decoded in one pass, so an escaped
// entity ("&amp;lt;") comes out as written ("&lt;"), not decoded twice. An
// unknown or malformed entity stays as it is.
std::string DecodeEntities(std::string_view text);
