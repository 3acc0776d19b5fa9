// "agent-cli calc", "read", "fetch" and "write" as programs: the real command line
// (agent-cli.exe under the test bed) on real documents and a loopback web
// server, its output compared with what went in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/http_server.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/zip.h"
#include "screen/picture.h"
#include "screen/picture_files.h"
#include "screen/picture_writers.h"
#include "tools/document_writer.h"

namespace {

// Only a hang takes this long.
constexpr int kHangMs = 120'000;

// exit_code stays -1 when the program could not be started at all.
struct CliRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs the built agent-cli beside the test with the given words, feeding `input` as its standard
// input when given; kHangMs bounds the wait.
CliRun RunCli(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
  std::vector<std::string> command = {SiblingProgramPath("agent-cli")};
  command.insert(command.end(), args.begin(), args.end());
  RunOptions options;
  options.timeout_ms = kHangMs;
  options.process.input = std::move(input);
  const Result<RunResult> run = RunProgram(command, options);
  EXPECT_TRUE(run.ok()) << run.error();
  // The failure is already recorded by the EXPECT above, so the empty result only keeps later
  // checks from using bad data.
  if (!run.ok()) return {};
  std::string output = run->output;
  // One line end style, whichever the build writes.
  for (size_t at; (at = output.find("\r\n")) != std::string::npos;) output.erase(at, 1);
  return {run->exit_code, output};
}

// Each case's words follow "calc". Answers keep the order and number of the comma-separated
// expressions, and a failed one leaves a parenthesised note in its place. The exit code is 0 in
// every case.
TEST(CliTools, CalcPrintsTheAnswersOnOneLine) {
  const struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"(7+sqrt(49-24))/4, (7-sqrt(49-24))/4"}, "3, 0.5\n"},
      {{"1+1,", "fish,", "3*3"}, "2, (I do not know what \"fish\" means here), 9\n"},
      {{"1/0, 2#3, 2^3, 0xff+1"}, "(could not work that out), 8, 1, 256\n"},
      {{"((("}, "(a bracket is never closed)\n"},
      {{""}, "(nothing to work out)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Immediately called lambda, so the argument list can be built inside the call.
    const CliRun run = RunCli([&] {
      std::vector<std::string> args = {"calc"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      return args;
    }());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, c.out);
  }
}

// `part` need only appear somewhere in the output. The failing files expect exit 1 with the
// reader's reason, which for the oversized archive names its byte limit.
TEST(CliTools, ReadPrintsEachKindOfDocument) {
  const std::string documents = AGENT_TEST_DOCUMENTS;
  // The marker file is written once the documents exist, so a partly made folder also skips.
  if (!FileExists(JoinPath(documents, ".complete"))) GTEST_SKIP() << "no test documents (ctest makes them)";
  const struct Case {
    std::string file;
    std::string part;  // a part of the output
    int exit_code;
  } cases[] = {
      {"report.docx", "Sales grew in every region. Привет, мир — 你好，世界", 0},
      {"sales.xlsx", "Sheet: People\nName\tAge\nОльга\t31\n", 0},
      {"deck.pptx", "Second slide — Ελληνικά и русский", 0},
      {"letter.pdf", "Plain text in a PDF.\nSecond line of the letter.", 0},
      {"pages.pdf", "Page one: Ελληνικά και русский текст.", 0},
      {"locked.pdf", "(the PDF could not be opened (it may be damaged or password-protected))", 1},
      {"bomb.docx", "more than the 67108864 allowed", 1},
      {"missing.txt", "(file not found)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CliRun run = RunCli({"read", JoinPath(documents, c.file)});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.part), std::string::npos) << run.output;
  }
}

TEST(CliTools, FetchPrintsPagesAndSearchResults) {
  HttpServer server;
  // One loopback server plays both a web page and a search engine; any other path gets 404.
  const Result<int> port = server.Start(0, [](const HttpServerRequest& request, HttpResponseWriter& writer) {
    if (request.path == "/page") {
      writer.Send(200, "text/html; charset=windows-1252",
                  "<html><head><script>x()</script></head><body><h1>Caf\xe9</h1><p>Open &amp; warm.</p></body></html>");
    } else if (request.path == "/html/" && request.QueryParam("q") == "weather in Paris") {
      writer.Send(200, "text/html",
                  "<a class=\"result__a\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.example%2F&amp;rut=1\">A "
                  "<b>result</b></a> <a class=\"result__snippet\" href=\"x\">Its snippet</a>");
    } else {
      writer.Send(404, "text/plain", "no");
    }
  });
  ASSERT_TRUE(port.ok()) << port.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(*port);

  // The page declares windows-1252, and the output must come back as UTF-8 text. The script is
  // dropped, the tags removed and "&amp;" decoded.
  CliRun run = RunCli({"fetch", base + "/page"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "Caf\u00e9 Open & warm.\n");

  // --engine-base points the search at the loopback server. The three words join into the q the
  // handler checks for, and the result link's uddg parameter is unwrapped into the plain address.
  run = RunCli({"fetch", "--engine-base", base, "weather", "in", "Paris"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "1. A result \u2014 https://a.example/\n   Its snippet\n");

  // A 404 gives no text, so the exit is 1 and the status appears in the message.
  run = RunCli({"fetch", base + "/gone"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("/gone: status 404"), std::string::npos) << run.output;

  // No query at all is a command-line error.
  run = RunCli({"fetch"});
  EXPECT_EQ(run.exit_code, 2);
}

TEST(CliTools, ConvertSavesACopyInTheTargetsFormat) {
  ScratchFolder folder;
  const std::string source = JoinPath(folder.path(), "in.png");
  RgbaPicture picture;
  ASSERT_TRUE(picture.Resize(30, 20).ok());
  for (int y = 0; y < 20; ++y) {
    // x*8 reaches at most 232 and y*12 at most 228, so the 8-bit casts never wrap and every pixel
    // differs along both axes.
    for (int x = 0; x < 30; ++x) picture.Set8(x, y, static_cast<uint8_t>(x * 8), 100, static_cast<uint8_t>(y * 12));
  }
  std::string png;
  ASSERT_TRUE(WritePng(picture, png).ok());
  ASSERT_TRUE(WriteFileAtomic(source, png).ok());

  // The upper-case extension still selects the Netpbm writer, and the pixels must match exactly.
  const std::string target = JoinPath(folder.path(), "out.PPM");
  CliRun run = RunCli({"convert", source, target});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto copy = LoadPicture(target);
  ASSERT_TRUE(copy.ok()) << copy.error();
  ASSERT_EQ(copy->width, 30);
  EXPECT_EQ(copy->pixels, picture.pixels);  // Netpbm keeps 8-bit colour exactly

  // A format with no writer exits 1 with a one-line reason; a missing target exits 2.
  run = RunCli({"convert", source, JoinPath(folder.path(), "out.webp")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Quavel cannot write .webp files.\n");
  run = RunCli({"convert", source});
  EXPECT_EQ(run.exit_code, 2);
}

TEST(CliTools, WritePicksTheWriterByTheExtension) {
  ScratchFolder scratch;
  // A quoted field holding a comma, CR LF line ends and multi-byte UTF-8 together test that
  // standard input is neither split nor translated on the way in.
  const std::string csv = "Name,Total\r\n\"M\xC3\xBCller, A.\",-12.5\r\n";
  const std::string book = JoinPath(scratch.path(), "book.xlsx");
  CliRun run = RunCli({"write", book}, csv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "Saved the file " + book + ".\n");
  auto xlsx = ZipReader::OpenFile(book);
  ASSERT_TRUE(xlsx.ok()) << xlsx.error();
  // Standard input arrives byte for byte: the CR LF line ends and UTF-8 intact.
  EXPECT_EQ(xlsx->Read("xl/worksheets/sheet1.xml").value_or(""), CsvWorksheet(csv));

  const std::string letter = JoinPath(scratch.path(), "letter.DOCX");
  // Two input lines must come out as two separate w:t runs in the document body.
  run = RunCli({"write", letter}, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\nline two\n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  auto docx = ZipReader::OpenFile(letter);
  ASSERT_TRUE(docx.ok()) << docx.error();
  const std::string document = docx->Read("word/document.xml").value_or("");
  EXPECT_NE(document.find(">\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</w:t>"), std::string::npos) << document;
  EXPECT_NE(document.find(">line two</w:t>"), std::string::npos) << document;

  // Anything else as it is, with its folders made; Ctrl+Z does not end the input.
  const std::string notes = JoinPath(JoinPath(scratch.path(), "new"), "notes.csv");
  const std::string raw = "a,b\r\n\x1A after\r\n";
  // Compared byte for byte, so any line-end translation or early end of input on the 0x1A byte
  // fails the check.
  run = RunCli({"write", notes}, raw);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(ReadFileBytes(notes).value_or(""), raw);

  // A PDF needs the program's web view.
  const std::string pdf = JoinPath(scratch.path(), "x.pdf");
  // The refusal exits 1 and must leave no file behind.
  run = RunCli({"write", pdf}, "text");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, "Could not write " + pdf + " (PDF export is unavailable here).\n");
  EXPECT_FALSE(FileExists(pdf));

  // A missing path exits 2, and the output must include the usage line for write.
  run = RunCli({"write"}, "text");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("write OUT"), std::string::npos) << run.output;
}

}  // namespace
