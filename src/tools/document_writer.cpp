/*
 * Builds minimal Office Open XML packages in memory. CSV text becomes a one-sheet workbook, and
 * plain text becomes a word-processing document with one paragraph per line. Each part starts with
 * Part's XML declaration. ContentTypes and Relationships make the package bookkeeping, and
 * WritePackage zips the parts and writes the archive to disk atomically. WriterForPath picks a
 * writer from the file extension and WriteWithWriter dispatches to it; PDF is always refused.
 * TextToHtml wraps escaped text in a printable page.
 */
#include "tools/document_writer.h"

#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/zip.h"
#include "tools/file_writer.h"
#include "tools/text_path.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* kSheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kPackageRelsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kDocumentRelsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Puts the UTF-8 XML declaration in front of a part's markup.
std::string Part(std::string_view body) {
  std::string part = kDeclaration;
  part.append(body);
  return part;
}

// "[Content_Types].xml" with the two defaults every package has and one
// override per part given as (part name, content type).
std::string ContentTypes(std::initializer_list<std::pair<const char*, const char*>> overrides) {
  // Part names in overrides begin with "/", unlike the names the zip entries are added under.
  std::string body = "<Types xmlns=\"";
  body.append(kTypesNamespace)
      .append("\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
  for (const auto& [name, type] : overrides) {
    body.append("<Override PartName=\"").append(name).append("\" ContentType=\"").append(type).append("\"/>");
  }
  body.append("</Types>");
  return Part(body);
}

// A relationships part holding the one relationship "rId1".
std::string Relationships(const char* type, const char* target) {
  // The id is always "rId1", which is what the workbook's sheet element refers to. So each
  // relationships part may hold only this one link.
  std::string body = "<Relationships xmlns=\"";
  body.append(kPackageRelsNamespace)
      .append("\"><Relationship Id=\"rId1\" Type=\"")
      .append(kDocumentRelsNamespace)
      .append("/")
      .append(type)
      .append("\" Target=\"")
      .append(target)
      .append("\"/></Relationships>");
  return Part(body);
}

// Packs the parts in the order given and writes the archive.
Status WritePackage(const std::string& path, const std::vector<std::pair<const char*, std::string>>& parts) {
  // Stops at the first part that cannot be added. The file is written only after the whole archive
  // has been built.
  ZipWriter zip;
  for (const auto& [name, content] : parts) {
    const Status added = zip.Add(name, content);
    if (!added.ok()) return added;
  }
  Result<std::string> archive = zip.Finish();
  if (!archive.ok()) return MakeError(archive.error());
  return WriteFileAtomic(path, *archive);
}

// Row numbers start at 1. The cells vector is cleared so the CSV parser can refill it for the next
// row.
void AppendRow(std::string& sheet, size_t row, std::vector<std::string>& cells) {
  const std::string number = std::to_string(row);
  sheet.append("<row r=\"").append(number).append("\">");
  for (size_t column = 0; column < cells.size(); ++column) {
    const std::string reference = ColumnLetters(column) + number;
    const std::string& value = cells[column];
    // Plain numbers go in as values; everything else becomes an inline string.
    // xml:space="preserve" keeps leading and trailing spaces.
    if (IsPlainNumber(value)) {
      sheet.append("<c r=\"").append(reference).append("\"><v>").append(value).append("</v></c>");
    } else {
      sheet.append("<c r=\"")
          .append(reference)
          .append("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">")
          .append(XmlText(value))
          .append("</t></is></c>");
    }
  }
  sheet.append("</row>");
  cells.clear();
}

}  // namespace

// Zero-based index to spreadsheet column letters in bijective base 26. For index 26, n=27 gives
// 'A' and then n=1 gives 'A', so the result is "AA". For index 701, n=702 gives 'Z' and then n=26
// gives 'Z', so the result is "ZZ".
std::string ColumnLetters(size_t index) {
  std::string letters;
  for (size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

// Accepts digits with at most one dot and a minus sign only in first place, so "-12.5", ".5", "5."
// and "007" pass. "1e5", "1,000", "+3" and " 1" fail.
bool IsPlainNumber(std::string_view value) {
  bool digit = false;
  bool dot = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '-' && i == 0) {
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // "-", "." and "-." hold no digit: as numbers they would make readers
  // refuse the whole workbook, so they stay text.
  return digit;
}

std::string XmlText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Other control bytes are dropped rather than escaped. Tab, LF and CR are kept.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') continue;  // not allowed in XML 1.0
    // Quotes are left unescaped; this output is used here only as element text.
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A character-by-character CSV reader. Inside quotes, a doubled quote gives one quote, and commas
// and newlines are kept in the field. A quote outside quoted mode opens it even mid-field, so
// ab"c,d"e reads as the field abc,de.
std::string CsvWorksheet(std::string_view csv) {
  std::string sheet = kDeclaration;
  sheet.append("<worksheet xmlns=\"").append(kSheetNamespace).append("\"><sheetData>");
  size_t row = 0;
  std::vector<std::string> cells;
  std::string field;
  bool quoted = false;
  // Whether the current row has seen anything since its last newline. This keeps a trailing
  // newline from adding an empty row.
  bool content = false;
  for (size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
      continue;
    }
    switch (c) {
      // Every unquoted newline ends a row, so a blank line becomes a row with one empty cell.
      case '\n':
        cells.push_back(std::move(field));
        field.clear();
        AppendRow(sheet, ++row, cells);
        content = false;
        break;
      // Dropped outside quotes, so CRLF and LF files give the same rows.
      case '\r': break;
      case '"':
        quoted = true;
        content = true;
        break;
      case ',':
        cells.push_back(std::move(field));
        field.clear();
        content = true;
        break;
      default:
        field.push_back(c);
        content = true;
    }
  }
  // Emits a final row that has no newline after it. "a,b" gives one row and "a,b\n" gives the
  // same, while empty input gives none.
  if (content || !field.empty() || !cells.empty()) {
    cells.push_back(std::move(field));
    AppendRow(sheet, ++row, cells);
  }
  sheet.append("</sheetData></worksheet>");
  return sheet;
}

Status CsvToXlsx(const std::string& path, std::string_view csv) {
  std::string workbook = "<workbook xmlns=\"";
  // The sheet's r:id "rId1" must match the single relationship in the workbook's relationships
  // part.
  workbook.append(kSheetNamespace)
      .append("\" xmlns:r=\"")
      .append(kDocumentRelsNamespace)
      .append("\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  return WritePackage(
      path,
      {
          {"[Content_Types].xml",
           ContentTypes({{"/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
                         {"/xl/worksheets/sheet1.xml",
                          "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}})},
          {"_rels/.rels", Relationships("officeDocument", "xl/workbook.xml")},
          {"xl/workbook.xml", Part(workbook)},
          {"xl/_rels/workbook.xml.rels", Relationships("worksheet", "worksheets/sheet1.xml")},
          {"xl/worksheets/sheet1.xml", CsvWorksheet(csv)},
      });
}

Status TextToDocx(const std::string& path, std::string_view text) {
  std::string document = "<w:document xmlns:w=\"";
  document.append(kWordNamespace).append("\"><w:body>");
  // Each line becomes its own paragraph with spaces preserved.
  for (std::string_view line : SplitLineViews(text)) {
    document.append("<w:p><w:r><w:t xml:space=\"preserve\">").append(XmlText(line)).append("</w:t></w:r></w:p>");
  }
  document.append("<w:sectPr/></w:body></w:document>");
  return WritePackage(
      path,
      {
          {"[Content_Types].xml",
           ContentTypes(
               {{"/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}})},
          {"_rels/.rels", Relationships("officeDocument", "word/document.xml")},
          {"word/document.xml", Part(document)},
      });
}

FileWriterKind WriterForPath(std::string_view path) {
  // Matched case-insensitively; any other extension is written as plain text.
  if (EndsWithIgnoreCase(path, ".xlsx")) return FileWriterKind::kSpreadsheet;
  if (EndsWithIgnoreCase(path, ".docx")) return FileWriterKind::kDocument;
  if (EndsWithIgnoreCase(path, ".pdf")) return FileWriterKind::kPdf;
  return FileWriterKind::kText;
}

Status WriteWithWriter(FileWriterKind kind, const std::string& path, std::string_view text) {
  switch (kind) {
    case FileWriterKind::kSpreadsheet: return CsvToXlsx(path, text);
    case FileWriterKind::kDocument: return TextToDocx(path, text);
    // PDF output always fails with the fixed reason and writes nothing.
    case FileWriterKind::kPdf: return MakeError(kPdfUnavailableReason);
    case FileWriterKind::kText: break;
  }
  // Placed after the switch, so the text kind, and any kind the switch does not return for, writes
  // plain text.
  return WriteTextFile(path, text);
}

std::string TextToHtml(std::string_view text) {
  // white-space:pre-wrap keeps the text's line breaks and runs of spaces without adding <br> tags.
  // dir="auto" lets the browser pick the text direction.
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{font-family:Tahoma,\"Segoe UI\",Arial,sans-serif;"
      "font-size:12pt;line-height:1.7;white-space:pre-wrap;word-wrap:break-word;} @page{margin:2cm;}</style></head>"
      "<body dir=\"auto\">";
  html.append(HtmlEscape(text)).append("</body></html>");
  return html;
}
