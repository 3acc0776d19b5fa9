/*
 * Extracts the text of a spreadsheet archive, finding elements by plain string search rather than
 * with an XML parser. SpreadsheetText takes the sheet list and the 1904 flag from the workbook and
 * its relationships, reads the shared strings and cell styles once, then turns each sheet's rows
 * into lines whose cells are placed by tabs. Shared-string indexes, booleans and serial dates
 * become readable values on the way. A sheet that fails to read is skipped, and its error is
 * returned only when no text came out at all.
 */
#include "tools/spreadsheet_text.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/civil_time.h"
#include "base/text.h"
#include "tools/html_text.h"

namespace {

// prefix + name + suffix, built by appending (g++ 12 at -O3 warns falsely
// about overlapping copies in the "literal" + std::string(...) form).
std::string Joined(std::string_view prefix, std::string_view name, std::string_view suffix) {
  std::string out(prefix);
  out.append(name).append(suffix);
  return out;
}

// More sheets than this are not read: the text is cut far earlier anyway.
constexpr size_t kMaxSheets = 100;

// The next element `name` at or after `from` ("<c" is not "<col"); npos when none.
size_t FindTag(std::string_view xml, std::string_view name, size_t from) {
  // The character after the name must be whitespace, '>' or '/', so a search for "numFmt" passes
  // over "<numFmts" and one for "c" passes over "<col"; a match at the very end of the text is not
  // taken.
  const std::string open = Joined("<", name, "");
  for (size_t at = xml.find(open, from); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    const size_t end = at + open.size();
    if (end < xml.size() && (xml[end] == ' ' || xml[end] == '>' || xml[end] == '/' || xml[end] == '\t' ||
                             xml[end] == '\r' || xml[end] == '\n')) {
      return at;
    }
  }
  return std::string_view::npos;
}

// An attribute's value in a start tag, entities decoded; empty when absent.
std::string Attribute(std::string_view tag, std::string_view name) {
  for (const char quote : {'"', '\''}) {
    // The leading space and the trailing '=' and quote make the key whole, so " s=" does not match
    // inside " spans=". Double quotes are tried first, then single.
    std::string key = Joined(" ", name, "=");
    key += quote;
    const size_t at = tag.find(key);
    if (at == std::string_view::npos) continue;
    const size_t start = at + key.size();
    const size_t end = tag.find(quote, start);
    if (end != std::string_view::npos) return DecodeEntities(tag.substr(start, end - start));
  }
  return "";
}

struct Element {
  std::string_view tag;      // the start tag, "<c r=\"A1\">"
  std::string_view content;  // between the start and end tags; empty when self-closed
  size_t end = 0;            // just past the element
};

// The element `name` starting at `at` (as FindTag found it).
Element ElementAt(std::string_view xml, std::string_view name, size_t at) {
  // A start tag that is never closed gives an empty element ending at the end of the text, so
  // callers resuming from end stop.
  Element element;
  const size_t tag_end = xml.find('>', at);
  if (tag_end == std::string_view::npos) {
    element.end = xml.size();
    return element;
  }
  element.tag = xml.substr(at, tag_end + 1 - at);
  if (xml[tag_end - 1] == '/') {
    element.end = tag_end + 1;
    return element;
  }
  const std::string close = Joined("</", name, ">");
  // The first matching end tag closes the element; an element never closed takes the rest of the
  // text.
  const size_t close_at = xml.find(close, tag_end + 1);
  if (close_at == std::string_view::npos) {
    element.content = xml.substr(tag_end + 1);
    element.end = xml.size();
  } else {
    element.content = xml.substr(tag_end + 1, close_at - tag_end - 1);
    element.end = close_at + close.size();
  }
  return element;
}

// Text of all <t> elements inside (a shared string's runs, an inline string),
// leaving out phonetic guides.
std::string RunsText(std::string_view xml) {
  std::string text;
  for (size_t at = FindTag(xml, "t", 0); at != std::string_view::npos;) {
    const Element t = ElementAt(xml, "t", at);
    // Found by looking back from the <t>: it is inside a phonetic guide when the last "<rPh"
    // before it has no "</rPh>" after it, as in "<rPh><t>x</t></rPh>".
    const size_t phonetic = xml.rfind("<rPh", at);
    const size_t phonetic_end = xml.rfind("</rPh>", at);
    const bool in_phonetic = phonetic != std::string_view::npos &&
                             (phonetic_end == std::string_view::npos || phonetic_end < phonetic);
    if (!in_phonetic) text += DecodeEntities(t.content);
    at = FindTag(xml, "t", t.end);
  }
  return text;
}

std::vector<std::string> SharedStrings(ZipReader& zip) {
  std::vector<std::string> strings;
  if (zip.Find("xl/sharedStrings.xml") == nullptr) return strings;
  const Result<std::string> xml = zip.Read("xl/sharedStrings.xml");
  if (!xml.ok()) return strings;
  for (size_t at = FindTag(*xml, "si", 0); at != std::string::npos;) {
    const Element si = ElementAt(*xml, "si", at);
    // Every <si>, even an empty one, gets an entry, so a cell's shared-string number indexes this
    // vector directly.
    strings.push_back(RunsText(si.content));
    at = FindTag(*xml, "si", si.end);
  }
  return strings;
}

enum class Shown { kNumber, kDate, kTime, kDateTime };

// How a number format shows its value: dates and times have day, month, year,
// hour or second letters outside quoted text and [colour] sections.
Shown ShownByCode(std::string_view code) {
  bool date = false, time = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = static_cast<char>(code[i] >= 'A' && code[i] <= 'Z' ? code[i] - 'A' + 'a' : code[i]);
    // Quoted text and bracketed sections are skipped whole, and a backslash skips the next
    // character, so "0.00\"days\"" and "[Red]0" read as numbers while "yyyy-mm-dd hh:mm" reads as
    // date and time; 'm' alone decides nothing, so "mm" is a number.
    if (c == '"') {
      const size_t end = code.find('"', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '[') {
      const size_t end = code.find(']', i + 1);
      i = end == std::string_view::npos ? code.size() : end;
    } else if (c == '\\') {
      ++i;
    } else if (c == 'd' || c == 'y') {
      date = true;
    } else if (c == 'h' || c == 's') {
      time = true;
    }
  }
  if (date && time) return Shown::kDateTime;
  if (date) return Shown::kDate;
  if (time) return Shown::kTime;
  return Shown::kNumber;
}

// The built-in formats (ECMA-376 18.8.30) that show dates or times.
Shown ShownByBuiltIn(int id) {
  // Ids outside these ranges, including a missing id read as 0, show plain numbers.
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58)) {
    return Shown::kDate;
  }
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47)) return Shown::kTime;
  if (id == 22) return Shown::kDateTime;
  return Shown::kNumber;
}

// How each cell style (the "s" index of a cell) shows numbers.
std::vector<Shown> CellStyles(ZipReader& zip) {
  std::vector<Shown> styles;
  if (zip.Find("xl/styles.xml") == nullptr) return styles;
  const Result<std::string> xml = zip.Read("xl/styles.xml");
  if (!xml.ok()) return styles;
  // Custom formats are gathered first; a custom id overrides the built-in meaning, and when an id
  // repeats, the last one wins.
  std::vector<std::pair<int, Shown>> custom;
  for (size_t at = FindTag(*xml, "numFmt", 0); at != std::string::npos;) {
    const Element format = ElementAt(*xml, "numFmt", at);
    custom.emplace_back(std::atoi(Attribute(format.tag, "numFmtId").c_str()),
                        ShownByCode(Attribute(format.tag, "formatCode")));
    at = FindTag(*xml, "numFmt", format.end);
  }
  const size_t xfs = FindTag(*xml, "cellXfs", 0);
  if (xfs == std::string::npos) return styles;
  const Element list = ElementAt(*xml, "cellXfs", xfs);
  // Only <xf> elements inside <cellXfs> count, one entry each in order, so a cell's "s" value
  // indexes the result.
  for (size_t at = FindTag(list.content, "xf", 0); at != std::string_view::npos;) {
    const Element xf = ElementAt(list.content, "xf", at);
    const int id = std::atoi(Attribute(xf.tag, "numFmtId").c_str());
    Shown shown = ShownByBuiltIn(id);
    for (const auto& [custom_id, custom_shown] : custom) {
      if (custom_id == id) shown = custom_shown;
    }
    styles.push_back(shown);
    at = FindTag(list.content, "xf", xf.end);
  }
  return styles;
}

// A serial day number written as a date and/or time ("2024-03-15 08:30:00").
std::string SerialText(std::string_view stored, Shown shown, bool from_1904) {
  char* end = nullptr;
  const std::string text(stored);
  const double serial = std::strtod(text.c_str(), &end);
  // Text that is not a number, is negative or is past the upper bound comes back unchanged.
  if (end == text.c_str() || !std::isfinite(serial) || serial < 0 || serial > 2958466) return text;
  // Day 0 is 1899-12-30 in the 1900 system (whose day 60 is a leap day that
  // never was), 1904-01-01 in the other.
  const double days = from_1904 ? serial + 1462 : serial;
  // Subtracting 25569 days and scaling by 86400 gives the seconds UtcCivilTime takes, so serial
  // 25569 gives 0. The fraction is the time of day (x.5 adds 43200 seconds), rounded to the
  // nearest second.
  const int64_t seconds = static_cast<int64_t>(std::llround((days - 25569) * 86400));
  const CivilTime time = UtcCivilTime(seconds);
  char buffer[40];
  if (shown == Shown::kTime) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  } else if (shown == Shown::kDate && time.hour == 0 && time.minute == 0 && time.second == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", time.year, time.month, time.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
  }
  return buffer;
}

// The column of a cell reference ("C7" -> 2); -1 when there is none.
int ColumnOf(std::string_view reference) {
  int column = 0;
  size_t i = 0;
  // Reads at most three capital letters: "C7" gives 3, then 2; "AA1" gives 27, then 26. A
  // reference starting with a digit or a lower-case letter gives -1.
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z' && i < 3; ++i) {
    column = column * 26 + (reference[i] - 'A' + 1);
  }
  return i == 0 ? -1 : column - 1;
}

struct Sheet {
  std::string name;
  std::string path;  // entry name in the archive
};

// The sheets in the workbook's order, found through its relationships.
std::vector<Sheet> Sheets(ZipReader& zip, bool& from_1904) {
  std::vector<Sheet> sheets;
  const Result<std::string> workbook = zip.Read("xl/workbook.xml");
  const Result<std::string> rels = zip.Read("xl/_rels/workbook.xml.rels");
  // Both parts are needed; without them the list is empty and SpreadsheetText tries its fallback.
  if (!workbook.ok() || !rels.ok()) return sheets;
  const size_t properties = FindTag(*workbook, "workbookPr", 0);
  from_1904 = properties != std::string::npos &&
              (Attribute(ElementAt(*workbook, "workbookPr", properties).tag, "date1904") == "1" ||
               Attribute(ElementAt(*workbook, "workbookPr", properties).tag, "date1904") == "true");
  for (size_t at = FindTag(*workbook, "sheet", 0); at != std::string::npos && sheets.size() < kMaxSheets;) {
    const Element sheet = ElementAt(*workbook, "sheet", at);
    at = FindTag(*workbook, "sheet", sheet.end);
    const std::string id = Attribute(sheet.tag, "r:id");
    // Relationships are searched from the start for each sheet; a sheet whose r:id matches none is
    // left out.
    for (size_t r = FindTag(*rels, "Relationship", 0); r != std::string::npos;) {
      const Element relationship = ElementAt(*rels, "Relationship", r);
      r = FindTag(*rels, "Relationship", relationship.end);
      if (Attribute(relationship.tag, "Id") != id) continue;
      std::string target = Attribute(relationship.tag, "Target");
      // A Target starting with '/' is taken from the archive root; any other is relative to "xl/",
      // so "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
      target = target.starts_with('/') ? target.substr(1) : "xl/" + target;
      sheets.push_back({Attribute(sheet.tag, "name"), target});
      break;
    }
  }
  return sheets;
}

std::string SheetRows(std::string_view xml, const std::vector<std::string>& strings,
                      const std::vector<Shown>& styles, bool from_1904) {
  std::string out;
  for (size_t at = FindTag(xml, "row", 0); at != std::string_view::npos;) {
    const Element row = ElementAt(xml, "row", at);
    at = FindTag(xml, "row", row.end);
    std::string line;
    int column = 0;
    for (size_t c = FindTag(row.content, "c", 0); c != std::string_view::npos;) {
      const Element cell = ElementAt(row.content, "c", c);
      c = FindTag(row.content, "c", cell.end);
      const std::string type = Attribute(cell.tag, "t");
      std::string value;
      if (type == "inlineStr") {
        value = RunsText(cell.content);
      } else {
        const size_t v = FindTag(cell.content, "v", 0);
        // A cell with no <v> is skipped and does not move the column count.
        if (v == std::string_view::npos) continue;
        const std::string stored = DecodeEntities(ElementAt(cell.content, "v", v).content);
        if (type == "s") {
          const size_t index = static_cast<size_t>(std::atoll(stored.c_str()));
          value = index < strings.size() ? strings[index] : "";
        } else if (type == "b") {
          value = stored == "1" ? "TRUE" : "FALSE";
        } else if (type.empty() || type == "n") {
          const std::string style = Attribute(cell.tag, "s");
          // A cell without "s" uses style 0; an index past the styles, or no styles at all, shows
          // the number as stored.
          const size_t index = style.empty() ? 0 : static_cast<size_t>(std::atoll(style.c_str()));
          const Shown shown = index < styles.size() ? styles[index] : Shown::kNumber;
          value = shown == Shown::kNumber ? stored : SerialText(stored, shown, from_1904);
        } else {
          value = stored;  // formula strings, errors
        }
      }
      if (value.empty()) continue;
      // Tabs up to the cell's own column keep the columns lined up over gaps.
      const int wanted = ColumnOf(Attribute(cell.tag, "r"));
      // Example: values in A1, B1 and D1 give "a", a tab, "b", two tabs, "d", because column holds
      // the last placed cell's column. Cells without a reference get no tabs, and a gap of 1000 or
      // more adds none.
      if (wanted > column && wanted - column < 1000) line.append(static_cast<size_t>(wanted - column), '\t');
      if (wanted > column) column = wanted;
      line += value;
    }
    // Rows holding only whitespace are dropped; each line ends in CRLF.
    if (!Trim(line).empty()) out += line + "\r\n";
  }
  return out;
}

}  // namespace

Result<std::string> SpreadsheetText(ZipReader& zip) {
  bool from_1904 = false;
  std::vector<Sheet> sheets = Sheets(zip, from_1904);
  if (sheets.empty() && zip.Find("xl/worksheets/sheet1.xml") != nullptr) {
    sheets.push_back({"Sheet1", "xl/worksheets/sheet1.xml"});  // a workbook without its listing
  }
  // Shared strings and styles are read once and used for every sheet.
  const std::vector<std::string> strings = SharedStrings(zip);
  const std::vector<Shown> styles = CellStyles(zip);
  std::string text;
  std::string first_error;
  for (const Sheet& sheet : sheets) {
    const Result<std::string> xml = zip.Read(sheet.path);
    if (!xml.ok()) {
      if (first_error.empty()) first_error = xml.error();
      continue;
    }
    const std::string rows = SheetRows(*xml, strings, styles, from_1904);
    // The name line appears only when there is more than one sheet, before that sheet's rows, even
    // when they are empty.
    if (sheets.size() > 1) text.append("Sheet: ").append(sheet.name).append("\r\n");
    text += rows;
  }
  // A read error is returned only when no sheet gave any text; with no error either, a generic
  // message is used.
  if (Trim(text).empty()) {
    return MakeError(first_error.empty() ? "could not read the spreadsheet's text" : first_error);
  }
  return text;
}
