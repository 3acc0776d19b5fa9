// Office documents the brain asks "write_file" for: a one-sheet workbook
// (.xlsx) from comma-separated text, a document (.docx) with one paragraph a
// line, and the HTML page a ".pdf" is printed from. Task thread (any thread:
// no state between calls).
//
// Every part is the minimal Office Open XML a reader needs: no styles, shared
// strings, properties or theme. The files are written whole through a
// temporary file, so a crash leaves the old file or the new one.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// The worksheet is built cell by cell from the text: double quotes enclose a
// field (with "" for one quote inside), commas part fields, a line feed ends
// a row. A field of digits with at most one "." and a leading "-" becomes a
// number; everything else (dates and "=" formulas included) stays text, so a
// cell never computes anything the model wrote. Missing folders are not made.
Status CsvToXlsx(const std::string& path, std::string_view csv);

// One paragraph per line (CR LF, LF or CR); a final line break adds none.
Status TextToDocx(const std::string& path, std::string_view text);

// The page a ".pdf" request is printed from: the escaped text in a page that
// keeps its line breaks and spaces and follows its writing direction.
std::string TextToHtml(std::string_view text);

// The writer "write_file" uses for a path, by its extension (any case):
// ".xlsx", ".docx", ".pdf", and plain text for everything else.
enum class FileWriterKind { kText, kSpreadsheet, kDocument, kPdf };
FileWriterKind WriterForPath(std::string_view path);
// Writes `text` at `path` with that writer (plain text through WriteTextFile,
// which makes missing folders). A PDF is printed by the main window's web
// view, which this layer does not have: kPdf fails with
// kPdfUnavailableReason, and the caller that has a window goes through it.
Status WriteWithWriter(FileWriterKind kind, const std::string& path, std::string_view text);
inline constexpr const char* kPdfUnavailableReason = "PDF export is unavailable here";

// The building blocks, for tests and for callers that build sheets.
// "A" for column 0, "Z" for 25, "AA" for 26, "AAA" for 702.
std::string ColumnLetters(size_t index);
// Whether a cell is written as a number.
bool IsPlainNumber(std::string_view value);
// Cell or paragraph text for XML: "&", "<", ">" escaped, control characters
// other than tab, line feed and carriage return dropped.
std::string XmlText(std::string_view value);
// The worksheet part for `csv` (exposed so its rows can be checked directly).
std::string CsvWorksheet(std::string_view csv);
