#include "tools/html_text.h"


#include "base/text.h"

namespace {

// Elements whose content is never readable page text, removed whole in this order.
constexpr std::string_view kDroppedElements[] = {"script", "style", "noscript", "svg", "nav", "header", "footer"};

// Inline elements: their tags vanish without a space, so "<b>bo</b>ld" stays
// one word. Every other tag ends a word ("a</p><p>b" reads "a b").
constexpr std::string_view kInlineElements[] = {"a",   "abbr", "b",    "bdi", "bdo",  "cite", "code", "data",
                                                 "dfn", "em",   "font", "i",   "kbd",  "mark", "q",    "s",
                                                 "samp", "small", "span", "strong", "sub", "sup", "time", "tt",
                                                 "u",   "var",  "wbr"};

// prefix + name + suffix, built by appending (g++ 12 at -O3 warns falsely
// about overlapping copies in the "literal" + std::string(...) form).
std::string Joined(std::string_view prefix, std::string_view name, std::string_view suffix) {
  std::string out(prefix);
  out.append(name).append(suffix);
  return out;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
}

// Where an opening tag "<name" starts in `lower` at or after `from` (the name
// must end there: "<header" is not "<head"); npos when nowhere.
size_t FindOpening(std::string_view lower, std::string_view name, size_t from) {
  const std::string open = Joined("<", name, "");
  for (size_t at = lower.find(open, from); at != std::string_view::npos; at = lower.find(open, at + 1)) {
    const size_t end = at + open.size();
    if (end >= lower.size() || !IsNameChar(lower[end])) return at;
  }
  return std::string_view::npos;
}

// Removes every `name` element with its content. An element that is never
// closed takes the rest of the text with it, as a browser would hide it.
void RemoveElements(std::string& text, std::string& lower, std::string_view name) {
  const std::string close = Joined("</", name, ">");
  std::string kept_text;
  std::string kept_lower;
  size_t at = 0;
  for (;;) {
    const size_t open = FindOpening(lower, name, at);
    if (open == std::string::npos) break;
    kept_text.append(text, at, open - at);
    kept_lower.append(lower, at, open - at);
    const size_t end = lower.find(close, open);
    at = end == std::string::npos ? lower.size() : end + close.size();
  }
  if (at == 0) return;
  kept_text.append(text, at);
  kept_lower.append(lower, at);
  text = std::move(kept_text);
  lower = std::move(kept_lower);
}

// Removes elements marked role="navigation" (menus and page links built from
// plain <div>s), with their content: the tag's own name is counted in and out
// so nested elements of the same name stay inside.
void RemoveNavigationRoles(std::string& text, std::string& lower) {
  for (size_t from = 0;;) {
    size_t role = lower.find("role=\"navigation\"", from);
    const size_t single = lower.find("role='navigation'", from);
    if (single < role) role = single;
    if (role == std::string::npos) return;
    const size_t open = lower.rfind('<', role);
    const size_t open_end = lower.find('>', role);
    if (open == std::string::npos || open_end == std::string::npos) return;
    size_t name_end = open + 1;
    while (name_end < lower.size() && IsNameChar(lower[name_end])) ++name_end;
    const std::string name = lower.substr(open + 1, name_end - open - 1);
    if (name.empty()) {
      from = role + 1;
      continue;
    }
    const std::string close = Joined("</", name, ">");
    size_t end = std::string::npos;
    int depth = 1;
    for (size_t at = open_end + 1; at < lower.size();) {
      const size_t next_open = FindOpening(lower, name, at);
      const size_t next_close = lower.find(close, at);
      if (next_close == std::string::npos) break;
      if (next_open < next_close) {
        ++depth;
        at = next_open + 1;
        continue;
      }
      if (--depth == 0) {
        end = next_close + close.size();
        break;
      }
      at = next_close + 1;
    }
    if (end == std::string::npos) end = open_end + 1;  // unbalanced: only the tag goes
    text.erase(open, end - open);
    lower.erase(open, end - open);
    from = open;
  }
}

bool IsInlineTag(std::string_view tag) {
  // tag is the text between "<" and ">", lower-cased: "a href=...", "/span".
  if (tag.starts_with('/')) tag.remove_prefix(1);
  size_t end = 0;
  while (end < tag.size() && IsNameChar(tag[end])) ++end;
  const std::string_view name = tag.substr(0, end);
  for (const std::string_view known : kInlineElements) {
    if (known == name) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedEntity {
  std::string_view name;
  char32_t code_point;
};
// The markup entities (matched without case, as pages write them either way)
// and the typographic ones real pages use most.
constexpr NamedEntity kMarkupEntities[] = {
    {"nbsp", U' '}, {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''},
    {"ensp", U' '}, {"emsp", U' '},  {"thinsp", U' '}};
constexpr NamedEntity kTextEntities[] = {
    {"mdash", U'\u2014'},  {"ndash", U'\u2013'},  {"hellip", U'\u2026'}, {"copy", U'\u00A9'},
    {"reg", U'\u00AE'},    {"trade", U'\u2122'},  {"lsquo", U'\u2018'},  {"rsquo", U'\u2019'},
    {"ldquo", U'\u201C'},  {"rdquo", U'\u201D'},  {"laquo", U'\u00AB'},  {"raquo", U'\u00BB'},
    {"middot", U'\u00B7'}, {"bull", U'\u2022'},   {"euro", U'\u20AC'},   {"pound", U'\u00A3'},
    {"deg", U'\u00B0'},    {"times", U'\u00D7'},  {"shy", U'\u00AD'},    {"sect", U'\u00A7'},
    {"para", U'\u00B6'},   {"larr", U'\u2190'},   {"rarr", U'\u2192'},   {"uarr", U'\u2191'}};

// The code point of the entity body ("amp", "#39", "#x3C"); 0 when unknown.
char32_t EntityValue(std::string_view body) {
  if (body.starts_with('#')) {
    body.remove_prefix(1);
    const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
    if (hex) body.remove_prefix(1);
    if (body.empty() || body.size() > 8) return 0;
    char32_t value = 0;
    for (const char c : body) {
      const int digit = HexValue(c);
      if (digit < 0 || (!hex && digit > 9)) return 0;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U'\uFFFD';
    return value;
  }
  for (const NamedEntity& entity : kMarkupEntities) {
    if (EqualsIgnoreCase(entity.name, body)) return entity.code_point;
  }
  for (const NamedEntity& entity : kTextEntities) {
    if (entity.name == body) return entity.code_point;
  }
  return 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semicolon = text.find(';', i + 1);
    if (semicolon != std::string_view::npos && semicolon - i <= 12) {
      const char32_t value = EntityValue(text.substr(i + 1, semicolon - i - 1));
      if (value != 0) {
        AppendUtf8(out, value);
        i = semicolon;
        continue;
      }
    }
    out += '&';
  }
  return out;
}

std::string HtmlToText(std::string_view html) {
  std::string text(html);
  std::string lower = AsciiLower(html);
  for (const std::string_view name : kDroppedElements) RemoveElements(text, lower, name);
  RemoveNavigationRoles(text, lower);

  // Tags and comments out; block tags leave a space between words.
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      plain += text[i++];
      continue;
    }
    if (lower.compare(i, 4, "<!--") == 0) {
      const size_t end = lower.find("-->", i + 4);
      i = end == std::string::npos ? text.size() : end + 3;
      plain += ' ';
      continue;
    }
    const size_t end = lower.find('>', i + 1);
    if (end == std::string::npos) {  // a lone "<" in the text ("a < b")
      plain += text[i++];
      continue;
    }
    if (!IsInlineTag(std::string_view(lower).substr(i + 1, end - i - 1))) plain += ' ';
    i = end + 1;
  }

  const std::string decoded = DecodeEntities(plain);
  std::string out;
  out.reserve(decoded.size());
  bool space = false;
  for (const char c : decoded) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string XmlToText(std::string_view xml) {
  std::string spaced;
  spaced.reserve(xml.size() + xml.size() / 8);
  for (size_t i = 0; i < xml.size(); ++i) {
    spaced += xml[i];
    if (xml[i] == '>' && i + 1 < xml.size() && xml[i + 1] == '<') spaced += ' ';
  }
  return HtmlToText(spaced);
}
