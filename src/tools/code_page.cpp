/*
 * Maps a charset label, as a Content-Type header or a meta tag gives it, to the Windows code page
 * number and the iconv name that the converters use. The label is trimmed and lower-cased, then
 * compared with each entry of a fixed table. Many aliases lead to the same code page. Labels
 * missing from the table give no code page, and UTF-8, UTF-16 and Windows-1252 are among them, so
 * callers convert those without this table.
 */
#include "tools/code_page.h"

#include "base/text.h"

namespace {

// One accepted label, kept in lower case so it can be compared directly, and the code page it
// selects.
struct Label {
  std::string_view label;
  CodePage page;
};

// The labels pages use for each code page (as browsers accept them). GB2312
// pages are decoded as GBK, its superset, and EUC-KR as Windows-949, as
// browsers do: real pages labelled with the older names use the newer
// characters.
constexpr Label kLabels[] = {
    {"shift_jis", {932, "CP932"}},      {"shift-jis", {932, "CP932"}},     {"sjis", {932, "CP932"}},
    {"ms_kanji", {932, "CP932"}},       {"x-sjis", {932, "CP932"}},        {"windows-31j", {932, "CP932"}},
    {"csshiftjis", {932, "CP932"}},     {"cp932", {932, "CP932"}},         {"euc-jp", {20932, "EUC-JP"}},
    {"x-euc-jp", {20932, "EUC-JP"}},    {"gbk", {936, "GBK"}},             {"gb2312", {936, "GBK"}},
    {"gb_2312", {936, "GBK"}},          {"gb_2312-80", {936, "GBK"}},      {"x-gbk", {936, "GBK"}},
    {"cp936", {936, "GBK"}},            {"chinese", {936, "GBK"}},         {"csgb2312", {936, "GBK"}},
    {"gb18030", {54936, "GB18030"}},    {"big5", {950, "CP950"}},          {"big5-hkscs", {950, "CP950"}},
    {"cn-big5", {950, "CP950"}},        {"x-x-big5", {950, "CP950"}},      {"csbig5", {950, "CP950"}},
    {"cp950", {950, "CP950"}},          {"euc-kr", {949, "CP949"}},        {"ks_c_5601-1987", {949, "CP949"}},
    {"windows-949", {949, "CP949"}},    {"cp949", {949, "CP949"}},         {"korean", {949, "CP949"}},
    {"koi8-r", {20866, "KOI8-R"}},      {"koi8", {20866, "KOI8-R"}},       {"cskoi8r", {20866, "KOI8-R"}},
    {"koi8-u", {21866, "KOI8-U"}},      {"ibm866", {866, "CP866"}},        {"cp866", {866, "CP866"}},
    {"windows-874", {874, "CP874"}},    {"tis-620", {874, "CP874"}},       {"windows-1250", {1250, "CP1250"}},
    {"windows-1251", {1251, "CP1251"}}, {"windows-1253", {1253, "CP1253"}}, {"windows-1254", {1254, "CP1254"}},
    {"windows-1255", {1255, "CP1255"}}, {"windows-1256", {1256, "CP1256"}}, {"windows-1257", {1257, "CP1257"}},
    {"windows-1258", {1258, "CP1258"}}, {"cp1250", {1250, "CP1250"}},      {"cp1251", {1251, "CP1251"}},
    {"iso-8859-2", {28592, "ISO-8859-2"}},   {"iso-8859-3", {28593, "ISO-8859-3"}},
    {"iso-8859-4", {28594, "ISO-8859-4"}},   {"iso-8859-5", {28595, "ISO-8859-5"}},
    {"iso-8859-6", {28596, "ISO-8859-6"}},   {"iso-8859-7", {28597, "ISO-8859-7"}},
    {"iso-8859-8", {28598, "ISO-8859-8"}},   {"iso-8859-9", {28599, "ISO-8859-9"}},
    {"iso-8859-13", {28603, "ISO-8859-13"}}, {"iso-8859-15", {28605, "ISO-8859-15"}},
    {"x-mac-cyrillic", {10007, "MAC-CYRILLIC"}}, {"macintosh", {10000, "MACINTOSH"}},
};

}  // namespace

// Only exact matches count after normalising. For example, " Shift_JIS " becomes "shift_jis" and
// is found, giving {932, "CP932"}, but "shift_jis;charset" matches nothing and gives none.
std::optional<CodePage> CodePageOfCharset(std::string_view label) {
  const std::string lower = AsciiLower(Trim(label));
  for (const Label& known : kLabels) {
    if (known.label == lower) return known.page;
  }
  return std::nullopt;
}
