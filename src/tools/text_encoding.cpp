#include "tools/text_encoding.h"

#include <optional>

#include "base/text.h"
#include "tools/code_page.h"

namespace {

// Windows-1252's 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The value after `key` ("charset=", "encoding=") in `text`, quoted or not.
std::string ValueAfter(std::string_view text, std::string_view key) {
  const std::string lower = AsciiLower(text);
  const size_t at = lower.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  while (start < lower.size() && (lower[start] == '"' || lower[start] == '\'')) ++start;
  size_t end = start;
  while (end < lower.size() && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' && lower[end] != ' ' &&
         lower[end] != '>' && lower[end] != '/' && lower[end] != '?') {
    ++end;
  }
  return lower.substr(start, end - start);
}

}  // namespace

std::string CharsetOfContentType(std::string_view content_type) { return ValueAfter(content_type, "charset="); }

std::string DeclaredCharset(std::string_view text) {
  // Declarations come first: the <head> of a page, the first line of XML.
  const std::string_view head = text.substr(0, 4096);
  std::string charset = ValueAfter(head, "charset=");
  if (charset.empty() && StartsWithIgnoreCase(head, "<?xml")) {
    const size_t end = head.find("?>");
    charset = ValueAfter(head.substr(0, end), "encoding=");
  }
  return charset;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      AppendUtf8(out, kCp1252High[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit_at = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size() && unit_at(i + 2) >= 0xDC00 &&
        unit_at(i + 2) <= 0xDFFF) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
      i += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string label = AsciiLower(Trim(charset));
  if (label == "utf-16" || label == "utf-16le" || label == "utf-16be") {
    bool big_endian = label == "utf-16be";
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
      big_endian = bytes[0] == '\xFE';
      bytes.remove_prefix(2);
    }
    return Utf16ToUtf8(bytes, big_endian);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (const std::optional<CodePage> page = CodePageOfCharset(label)) {
    // A page that says Shift_JIS or KOI8-R is read as it says, even when its
    // bytes happen to form valid UTF-8; only a code page the system cannot
    // convert falls through to the guess below.
    Result<std::string> text = CodePageToUtf8(bytes, *page);
    if (text.ok()) return std::move(*text);
  }
  const bool single_byte = label == "windows-1252" || label == "iso-8859-1" || label == "latin1" ||
                           label == "cp1252" || label == "us-ascii" || label == "ascii";
  if (!single_byte && IsValidUtf8(bytes)) return std::string(bytes);
  return Cp1252ToUtf8(bytes);
}
