// The written workbooks and documents opened by readers no one here wrote:
// Debian's python3-openpyxl and python3-docx, after every part was unzipped
// and parsed as XML (testing/documents/read_office.py).
#include <gtest/gtest.h>

#include <map>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "tools/document_writer.h"

namespace {

// Only a hang takes this long.
constexpr int kHangMs = 120'000;

// What the reader saw, or null (with a failure recorded) when it refused the file.
Json ReadBack(const std::string& kind, const std::string& path) {
  RunOptions options;
  options.timeout_ms = kHangMs;
  const Result<RunResult> run =
      RunProgram({"/usr/bin/python3", AGENT_TESTING_DIR "/documents/read_office.py", kind, path}, options);
  EXPECT_TRUE(run.ok()) << run.error();
  if (!run.ok()) return Json();
  EXPECT_EQ(run->exit_code, 0) << run->output;
  auto seen = Json::Parse(run->output);
  EXPECT_TRUE(seen.ok()) << run->output;
  return seen.ok() ? *seen : Json();
}

TEST(OfficeReaders, OpenpyxlReadsCellsNumbersDatesAndFormulasAsWritten) {
  ScratchFolder scratch;
  const std::string path = JoinPath(scratch.path(), "sales.xlsx");
  const std::string csv =
      "Item,Price,Sold on,Total\r\n"
      "\"Äpfel, rot\",2.5,2024-03-15,=B2*2\r\n"
      "\"say \"\"hi\"\"\",-3,15/03/2024,=SUM(B2:B3)\n"
      "Привет 世界,007,-,<b>&\n"
      "\n"
      ".5,+5,1e3,\"two\nlines\"";
  ASSERT_TRUE(CsvToXlsx(path, csv).ok());
  const Json seen = ReadBack("xlsx", path);
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(seen["entries"].Dump(),
            R"(["[Content_Types].xml","_rels/.rels","xl/workbook.xml","xl/_rels/workbook.xml.rels",)"
            R"("xl/worksheets/sheet1.xml"])");
  EXPECT_EQ(seen["sheet"].AsString(), "Sheet1");

  // openpyxl's view of each cell: its type ("s" text, "n" number, "f" a
  // formula) and value. Dates and formulas stay the text the model wrote.
  const struct {
    const char* ref;
    const char* type;
    Json value;
  } cells[] = {
      {"A1", "s", Json("Item")},      {"D1", "s", Json("Total")},
      {"A2", "s", Json("Äpfel, rot")}, {"B2", "n", Json(2.5)},
      {"C2", "s", Json("2024-03-15")}, {"D2", "s", Json("=B2*2")},
      {"A3", "s", Json("say \"hi\"")}, {"B3", "n", Json(-3)},
      {"C3", "s", Json("15/03/2024")}, {"D3", "s", Json("=SUM(B2:B3)")},
      {"A4", "s", Json("Привет 世界")},  {"B4", "n", Json(7)},
      {"C4", "s", Json("-")},          {"D4", "s", Json("<b>&")},
      {"A6", "n", Json(0.5)},          {"B6", "s", Json("+5")},
      {"C6", "s", Json("1e3")},        {"D6", "s", Json("two\nlines")},
  };
  std::map<std::string, const Json*> byRef;
  for (const Json& cell : seen["cells"].GetItems()) byRef[cell["ref"].AsString()] = &cell;
  for (const auto& c : cells) {
    SCOPED_TRACE(c.ref);
    ASSERT_TRUE(byRef.count(c.ref)) << seen.Dump();
    EXPECT_EQ((*byRef[c.ref])["type"].AsString(), c.type);
    EXPECT_EQ((*byRef[c.ref])["value"], c.value) << (*byRef[c.ref])["value"].Dump();
  }
  // The empty line is a row of its own; nothing beyond row 6.
  ASSERT_TRUE(byRef.count("A5"));
  EXPECT_NE((*byRef["A5"])["value"].AsString("?"), "?") << "an empty text cell, not a missing one";
  EXPECT_EQ((*byRef["A5"])["value"].AsString(), "");
  EXPECT_FALSE(byRef.count("A7"));
}

TEST(OfficeReaders, PythonDocxReadsOneParagraphPerLine) {
  ScratchFolder scratch;
  const std::string path = JoinPath(scratch.path(), "letter.docx");
  const struct {
    const char* name;
    std::string text;
    std::string paragraphs;  // as JSON
  } cases[] = {
      {"mixed line ends, an empty line, non-Latin text",
       "Dear team,\r\nПривет, 世界 — שלום\n\n  indented & <tagged>\rend\n",
       R"(["Dear team,","\u041f\u0440\u0438\u0432\u0435\u0442, \u4e16\u754c \u2014 \u05e9\u05dc\u05d5\u05dd","",)"
       R"("  indented & <tagged>","end"])"},
      {"control characters dropped", std::string("bell\x07 and form\x0C feed"), R"(["bell and form feed"])"},
      {"nothing", "", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(TextToDocx(path, c.text).ok());
    const Json seen = ReadBack("docx", path);
    ASSERT_TRUE(seen.IsObject());
    EXPECT_EQ(seen["entries"].Dump(), R"(["[Content_Types].xml","_rels/.rels","word/document.xml"])");
    EXPECT_EQ(seen["paragraphs"], Json::Parse(c.paragraphs).value_or(Json("bad expectation")))
        << seen["paragraphs"].Dump();
  }
}

}  // namespace
