/*
 * Checks the office writers against exact expected XML instead of going through a reader. Text,
 * Number and Row rebuild the cell and row markup that CsvWorksheet should emit, and SheetRows cuts
 * out the sheetData body so each case compares rows only. Further tests cover the number rule,
 * column letters, XML escaping, the HTML page, the entry order and parts of both packages, and how
 * WriterForPath and WriteWithWriter choose and refuse. Files are written into a ScratchFolder that
 * each test makes for itself.
 */
#include "tools/document_writer.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/zip.h"

namespace {

using namespace std::string_literals;

// Every expected part starts with this declaration: the worksheet check requires it at position 0,
// and Relationship and the package checks put it first.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// An inline-string cell with preserved spaces, so leading spaces and line breaks inside a field
// survive; `value` must already be escaped, since this helper escapes nothing.
std::string Text(const std::string& reference, const std::string& value) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + value + "</t></is></c>";
}
// A number cell has no t attribute and holds the field exactly as written, so "007" stays "007" in
// the XML.
std::string Number(const std::string& reference, const std::string& value) {
  return "<c r=\"" + reference + "\"><v>" + value + "</v></c>";
}
// Row numbers are 1-based and must match the row part of the references in `cells`.
std::string Row(int number, const std::string& cells) {
  return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

// What lies between <sheetData> and </sheetData>.
std::string SheetRows(const std::string& sheet) {
  const std::string open = "<sheetData>";
  const size_t start = sheet.find(open);
  const size_t end = sheet.find("</sheetData>");
  // A missing marker returns a sentinel that no expected row string equals, so the case fails
  // visibly instead of slicing at npos.
  if (start == std::string::npos || end == std::string::npos) return "(no sheetData)";
  // The body starts just past the opening tag, so its length is end minus that start.
  return sheet.substr(start + open.size(), end - start - open.size());
}

TEST(CsvWorksheet, QuotingRowsAndCellKinds) {
  const struct {
    const char* name;
    std::string csv;
    std::string rows;
  } cases[] = {
      {"CR LF lines, text and numbers, no row after the last break", "a,b\r\n1,2.5\r\n",
       Row(1, Text("A1", "a") + Text("B1", "b")) + Row(2, Number("A2", "1") + Number("B2", "2.5"))},
      {"quoted commas and doubled quotes", "\"x,y\",\"say \"\"hi\"\"\"\n",
       Row(1, Text("A1", "x,y") + Text("B1", "say \"hi\""))},
      {"an empty line in the middle is a row with one empty cell", "a\n\nb",
       Row(1, Text("A1", "a")) + Row(2, Text("A2", "")) + Row(3, Text("A3", "b"))},
      {"a line break inside quotes stays in the cell", "\"two\nlines\",3\n",
       Row(1, Text("A1", "two\nlines") + Number("B1", "3"))},
      {"a quote inside a field: what came before it stays", "ab\"c,d\"\n", Row(1, Text("A1", "abc,d"))},
      {"empty fields are cells too", ",x,\n", Row(1, Text("A1", "") + Text("B1", "x") + Text("C1", ""))},
      {"a quoted empty field at the very end still makes its row", "\"\"", Row(1, Text("A1", ""))},
      {"a trailing comma at the end of the text", "1,", Row(1, Number("A1", "1") + Text("B1", ""))},
      {"escaping and dropped control bytes", "<b> & c,f\fo\0o\n"s,
       Row(1, Text("A1", "&lt;b&gt; &amp; c") + Text("B1", "foo"))},
      {"dates and formulas are text, never computed", "2024-03-15,=SUM(A1:A2),=1+1\n",
       Row(1, Text("A1", "2024-03-15") + Text("B1", "=SUM(A1:A2)") + Text("C1", "=1+1"))},
      {"nothing at all", "", ""},
      {"only a line break", "\n", Row(1, Text("A1", ""))},
  };
  // A quote in the middle of a field opens quoting from there: ab"c,d" keeps "ab", reads c,d as
  // quoted, and gives the single cell abc,d.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sheet = CsvWorksheet(c.csv);
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(sheet.rfind(kDeclaration, 0), 0u);
    EXPECT_NE(sheet.find("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"),
              std::string::npos);
    // Empty input gives an empty sheetData body rather than the sentinel, which is why the
    // "nothing at all" case expects "".
    EXPECT_EQ(SheetRows(sheet), c.rows);
  }
  // Wide rows: the 27th column is AA, the 703rd AAA.
  std::string wide;
  // The first field has no leading comma, so the row holds exactly 703 cells, columns 0 through
  // 702.
  for (int i = 1; i <= 703; ++i) wide += (i > 1 ? ",x" : "x");
  const std::string rows = SheetRows(CsvWorksheet(wide));
  EXPECT_NE(rows.find(Text("AA1", "x")), std::string::npos);
  EXPECT_NE(rows.find(Text("AAA1", "x")), std::string::npos);
  // Column 703 would be AAB; its absence shows that no cell follows the last field.
  EXPECT_EQ(rows.find("AAB1"), std::string::npos);
}

TEST(CsvWorksheet, WhatCountsAsANumber) {
  // Leading zeros, a bare leading or trailing dot and one leading minus all still count as
  // numbers.
  for (const char* number : {"-3", "0.5", "007", "12", ".5", "5.", "-0.25"}) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(IsPlainNumber(number));
  }
  // "-", "." and "-." have no digit: written as numbers they would make the
  // whole workbook unreadable.
  for (const char* text : {"", "1.2.3", "3-4", "+5", "1e3", " 5", "5 ", "1,5", "-", ".", "-.", "--1", "0x1F"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(IsPlainNumber(text));
  }
}

TEST(CsvWorksheet, ColumnLettersAndXmlText) {
  // One letter names columns 0 to 25 and two letters the next 26*26 = 676, 26 to 701, so three
  // letters begin at 702 with AAA; 16383, XFD, is the last column a spreadsheet of this format
  // allows.
  const std::pair<size_t, const char*> columns[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"},
                                                    {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const auto& [index, letters] : columns) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ColumnLetters(index), letters);
  }
  // Tab, line feed and carriage return stay, other control bytes go; quotes
  // and bytes from 128 up are copied.
  std::string raw = "a\tb\nc\rd";
  // The explicit length 7 keeps the leading NUL byte, which the plain C-string constructor would
  // stop at.
  raw += std::string("\x00\x01\x08\x0B\x0C\x0E\x1F", 7);
  // A two-byte UTF-8 sequence that must come through byte for byte beside the quotes.
  raw += "'\"\xD0\x96&<>";
  // Only &, < and > become entities; both quote characters are copied as they are.
  EXPECT_EQ(XmlText(raw), "a\tb\nc\rd'\"\xD0\x96&amp;&lt;&gt;");
}

TEST(TextToHtml, EscapesTheTextIntoAPageThatKeepsItsLayout) {
  // The input holds markup characters and a line starting with two spaces, so one page checks
  // escaping and that the spaces reach the body unchanged.
  const std::string html = TextToHtml("a<b & c>\n  d");
  EXPECT_EQ(html.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>", 0), 0u);
  EXPECT_NE(html.find("white-space:pre-wrap;"), std::string::npos);
  EXPECT_NE(html.find("@page{margin:2cm;}"), std::string::npos);
  // Compared as the exact tail, which also proves nothing follows the body's text.
  const std::string tail = "<body dir=\"auto\">a&lt;b &amp; c&gt;\n  d</body></html>";
  // Guards substr against a page shorter than the expected tail.
  ASSERT_GE(html.size(), tail.size());
  EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

// A relationships part with its one relationship, as readers expect it.
std::string Relationship(const std::string& type, const std::string& target) {
  std::string part = kDeclaration;  // appended: g++ 12 -O3 misreads a + chain here (-Wrestrict)
  part.append("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
              "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/")
      .append(type)
      .append("\" Target=\"")
      .append(target)
      .append("\"/></Relationships>");
  return part;
}

// The archives' entries, in order, and their exact parts.
TEST(OfficeFiles, PackagesHoldTheirPartsInOrder) {
  ScratchFolder scratch;
  const std::string book = JoinPath(scratch.path(), "book.xlsx");
  // A text header row and a number row; the final line break adds no third row.
  ASSERT_TRUE(CsvToXlsx(book, "n\n1\n").ok());
  auto xlsx = ZipReader::OpenFile(book);
  ASSERT_TRUE(xlsx.ok()) << xlsx.error();
  std::vector<std::string> names;
  for (const ZipEntry& entry : xlsx->entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"}));
  // Compared with CsvWorksheet's own output, so this checks the packaging, not the rows.
  EXPECT_EQ(xlsx->Read("xl/worksheets/sheet1.xml").value_or(""), CsvWorksheet("n\n1\n"));
  EXPECT_EQ(xlsx->Read("xl/workbook.xml").value_or(""),
            std::string(kDeclaration) +
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  EXPECT_EQ(xlsx->Read("xl/_rels/workbook.xml.rels").value_or(""), Relationship("worksheet", "worksheets/sheet1.xml"));
  EXPECT_EQ(xlsx->Read("_rels/.rels").value_or(""), Relationship("officeDocument", "xl/workbook.xml"));

  const std::string letter = JoinPath(scratch.path(), "letter.docx");
  // Mixed CR LF and LF line ends and one empty line: four paragraphs are expected, the third
  // empty, and none after the final break.
  ASSERT_TRUE(TextToDocx(letter, "one\r\ntwo\n\nfour\n").ok());
  auto docx = ZipReader::OpenFile(letter);
  ASSERT_TRUE(docx.ok()) << docx.error();
  names.clear();
  for (const ZipEntry& entry : docx->entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
  const std::string paragraph = "<w:p><w:r><w:t xml:space=\"preserve\">";
  const std::string end = "</w:t></w:r></w:p>";
  // The section properties close the body after every paragraph.
  EXPECT_EQ(docx->Read("word/document.xml").value_or(""),
            std::string(kDeclaration) +
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                paragraph + "one" + end + paragraph + "two" + end + paragraph + end + paragraph + "four" + end +
                "<w:sectPr/></w:body></w:document>");
  EXPECT_EQ(docx->Read("_rels/.rels").value_or(""), Relationship("officeDocument", "word/document.xml"));
  const std::string types = docx->Read("[Content_Types].xml").value_or("");
  // Only the main document's override is pinned; the rest of the content types part is left free.
  EXPECT_NE(types.find("<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"),
            std::string::npos)
      << types;

  // An empty text: a document with only the section properties.
  ASSERT_TRUE(TextToDocx(letter, "").ok());
  // Writing the same path again replaces the earlier document as a whole.
  auto empty = ZipReader::OpenFile(letter);
  ASSERT_TRUE(empty.ok());
  EXPECT_NE(empty->Read("word/document.xml").value_or("").find("<w:body><w:sectPr/></w:body>"), std::string::npos);
}

TEST(OfficeFiles, TheWriterFollowsTheExtensionAndFailuresSayWhy) {
  ScratchFolder scratch;
  const struct {
    const char* name;
    FileWriterKind kind;
  } cases[] = {
      {"a.XLSX", FileWriterKind::kSpreadsheet}, {"b.docx", FileWriterKind::kDocument},
      {"c.Pdf", FileWriterKind::kPdf},          {"d.csv", FileWriterKind::kText},
      {"xlsx", FileWriterKind::kText},          {"e.docx.txt", FileWriterKind::kText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last extension counts, in any case; "xlsx" with no dot and "e.docx.txt" both get
    // the plain writer.
    EXPECT_EQ(WriterForPath(c.name), c.kind);
  }
  // A PDF needs the window's web view; refused here without writing anything.
  const std::string pdf = JoinPath(scratch.path(), "x.pdf");
  const Status refused = WriteWithWriter(FileWriterKind::kPdf, pdf, "text");
  ASSERT_FALSE(refused.ok());
  // The error is exactly kPdfUnavailableReason, which callers holding a window can recognise.
  EXPECT_EQ(refused.error(), "PDF export is unavailable here");
  // The refusal comes before any file is created.
  EXPECT_FALSE(FileExists(pdf));

  // The office writers make no folders: a missing one is an error naming it;
  // the plain writer makes them.
  const std::string missing = JoinPath(scratch.path(), "missing");
  for (const char* name : {"book.xlsx", "letter.docx"}) {
    SCOPED_TRACE(name);
    const std::string path = JoinPath(missing, name);
    // The writer is picked from the path, as for a real request, so routing and the missing-folder
    // failure are tested together.
    const Status written = WriteWithWriter(WriterForPath(path), path, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().empty());
    EXPECT_FALSE(FileExists(path));
  }
  const std::string notes = JoinPath(missing, "notes.md");
  // The plain writer goes through WriteTextFile, which creates the same missing folder the office
  // writers refused.
  ASSERT_TRUE(WriteWithWriter(WriterForPath(notes), notes, "# x").ok());
  EXPECT_EQ(ReadFileBytes(notes).value_or(""), "# x");
}

}  // namespace
