/*
 * Tests the document reader against files generated before the tests run, and against scratch
 * files written by the tests themselves. The fixture skips a test when the generated set lacks its
 * ".complete" marker. Cases check extracted text by searching for expected pieces in order, and
 * check refusals by their reason text. Exact results are checked for truncation at a character
 * boundary, for text-file encodings and binary guards, for Base64 of a file with a non-Latin name,
 * and for pages in declared legacy charsets.
 */
#include "tools/document_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

// Made by testing/documents/make_documents.sh (the CTest fixture runs it).
std::string Document(const std::string& name) {
  return JoinPath(AGENT_TEST_DOCUMENTS, name);
}

class ReadDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!FileExists(Document(".complete"))) {
      GTEST_SKIP() << "no test documents in " << AGENT_TEST_DOCUMENTS << " (run through ctest, which makes them)";
    }
  }
};

// Each part must appear, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // Each search starts where the previous part ended, so a part found earlier in the text does not
  // count.
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" (in order) missing from:\n" << text;
    // Stops at the first missing part, so one gap does not report every later part as missing too.
    if (found == std::string::npos) return;
    at = found + part.size();
  }
}

TEST_F(ReadDocumentTest, ReadsTheTextThatWentIn) {
  const struct Case {
    std::string file;
    std::vector<std::string> parts;
  } cases[] = {
      {"report.docx",
       {"Quarterly report", "Sales grew in every region.", "Привет, мир — 你好，世界", "Region", "Total", "North",
        "1250", "End of report."}},
      {"sales.xlsx",
       {"Sheet: Sales\r\n", "Item\tPrice\tSold on\r\n", "Apple\t1.25\t2024-03-15\r\n",
        "Äpfel €\t42\t2024-12-31 08:30:00\r\n", "Sheet: People\r\n", "Name\tAge\r\n", "Ольга\t31\r\n",
        "Apple\t7\r\n"}},
      {"deck.pptx",
       {"First slide: the plan\r\n", "Second slide — Ελληνικά и русский", "Cell A", "Cell B",
        "Third slide: thanks\r\n"}},
      {"letter.pdf", {"Plain text in a PDF.", "Second line of the letter."}},
      {"pages.pdf", {"Page one: Ελληνικά και русский текст.", "Page two: the end."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result<std::string> text = ReadDocument(Document(c.file));
    ASSERT_TRUE(text.ok()) << text.error();
    ExpectInOrder(*text, c.parts);
  }
}

TEST_F(ReadDocumentTest, SaysWhyADocumentCannotBeRead) {
  ScratchFolder scratch;
  const std::string notes = JoinPath(scratch.path(), "notes.rtf");
  // The file exists, so it passes the not-found check and is refused only for its extension.
  ASSERT_TRUE(WriteFileAtomic(notes, "{\\rtf1 hello}").ok());
  const struct Case {
    std::string path;
    std::string reason;  // a part of the error text
  } cases[] = {
      {Document("locked.pdf"), "the PDF could not be opened (it may be damaged or password-protected)"},
      {Document("drawing.pdf"), "no selectable text in the PDF (it may be scanned images)"},
      {Document("damaged.docx"), "damaged.docx"},
      {Document("bomb.docx"), "unpacks to 209715200 bytes, more than the 67108864 allowed"},
      {Document("missing.docx"), "file not found"},
      {notes, "unsupported document type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<std::string> text = ReadDocument(c.path);
    ASSERT_FALSE(text.ok()) << *text;
    EXPECT_NE(text.error().find(c.reason), std::string::npos) << text.error();
  }
}

TEST_F(ReadDocumentTest, ReadsSingleZipEntries) {
  const Result<std::string> types = ReadZipEntry(Document("report.docx"), "[Content_Types].xml");
  ASSERT_TRUE(types.ok()) << types.error();
  EXPECT_NE(types->find("<Types"), std::string::npos);
  const Result<std::string> missing = ReadZipEntry(Document("report.docx"), "word/nothing.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "entry \"word/nothing.xml\" not found in archive");
}

TEST(ReadDocument, CutsLongTextsAtACharacter) {
  ScratchFolder scratch;
  // A presentation of one slide whose text is far over the limit, made of
  // two-byte letters so the cut falls inside one.
  std::string letters;
  // 10000 two-byte letters make 20000 bytes, plus one for the leading "x".
  for (int i = 0; i < 10000; ++i) letters += "é";
  ZipWriter writer;
  ASSERT_TRUE(writer.Add("ppt/slides/slide1.xml", "<p:sld><a:t>x" + letters + "</a:t></p:sld>").ok());
  const Result<std::string> archive = writer.Finish();
  ASSERT_TRUE(archive.ok());
  const std::string path = JoinPath(scratch.path(), "long.pptx");
  ASSERT_TRUE(WriteFileAtomic(path, *archive).ok());
  const Result<std::string> text = ReadDocument(path);
  ASSERT_TRUE(text.ok()) << text.error();
  // The text is cut to 16000 bytes before the marker is added. Byte 16000 is the first half of the
  // 8000th letter, so that letter is dropped. What remains is "x" plus 7999 letters, which is
  // 15998 bytes of letters.
  EXPECT_EQ(*text, "x" + letters.substr(0, 15998) + " ...(truncated)");
}

TEST(ReadTextFile, ReadsTextAndRefusesBinaries) {
  ScratchFolder scratch;
  std::string late_zero(1500, 'a');
  // The zero sits at byte 1200, past the 1000 bytes that are probed, so the file is still read as
  // text.
  late_zero[1200] = '\0';
  std::string early_zero = "abcdefghij";
  early_zero[9] = '\0';
  const struct Case {
    std::string name;
    std::string bytes;
    std::string text;   // expected text, when it is read
    std::string error;  // expected error, when it is refused
  } cases[] = {
      {"plain.txt", "Hello\r\nworld", "Hello\r\nworld", ""},
      {"late-zero.txt", late_zero, late_zero, ""},
      {"early-zero.bin", early_zero, "", "this is a binary file and cannot be read as plain text"},
      {"doc.pdf", "%PDF-1.7 ...", "", "this is a PDF (binary) and cannot be read as plain text"},
      {"word.txt", "PK\x03\x04...", "", "this looks like a Word/Excel/zip file (binary) and cannot be read as plain text"},
      {"bom.txt", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\u00e9", ""},
      {"utf16le.txt", std::string("\xFF\xFEh\0\xE9\0\x3D\xD8\x00\xDE", 10), "h\u00e9\U0001F600", ""},
      {"utf16be.txt", std::string("\xFE\xFF\0h\0\xE9", 6), "h\u00e9", ""},
      {"latin.txt", "caf\xE9 \x80 5", "caf\u00e9 \u20ac 5", ""},  // Windows-1252
      {"long.txt", std::string(70000, 'x'), std::string(65536, 'x') + " ...(truncated)", ""},
      {"empty.txt", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = JoinPath(scratch.path(), c.name);
    ASSERT_TRUE(WriteFileAtomic(path, c.bytes).ok());
    const Result<std::string> text = ReadTextFile(path, kTextFileLimit);
    if (c.error.empty()) {
      ASSERT_TRUE(text.ok()) << text.error();
      EXPECT_EQ(*text, c.text);
    } else {
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error(), c.error);
    }
  }
  const Result<std::string> missing = ReadTextFile(JoinPath(scratch.path(), "nope.txt"), kTextFileLimit);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "file not found");
}

TEST(Base64OfFile, EncodesTheWholeFile) {
  ScratchFolder scratch;
  // A non-Latin name, as attachments have: the path must reach the system as UTF-16.
  const std::string path = JoinPath(scratch.path(), "\u5199\u771f.jpg");
  std::string bytes(300000, '\0');
  // Values 0 to 252 repeat, so zero bytes and high bytes both appear. 300000 bytes is not a
  // multiple of 3, so the padding path is also covered.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  ASSERT_TRUE(WriteFileAtomic(path, bytes).ok());
  const Result<std::string> text = Base64OfFile(path);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, Base64Encode(bytes));
  EXPECT_FALSE(Base64OfFile(JoinPath(scratch.path(), "nope.jpg")).ok());
}

TEST(ReadTextFile, ReadsTheCharsetAFileDeclares) {
  // Pages saved to disk in legacy charsets, encoded by Debian's iconv.
  for (const std::string label : {"shift_jis", "euc-jp", "gbk", "gb2312", "gb18030", "big5", "euc-kr", "koi8-r",
                                  "windows-1251", "iso-8859-2", "iso-8859-7"}) {
    SCOPED_TRACE(label);
    const std::string base = Document("charset-" + label);
    // Each charset page has a companion file holding the exact UTF-8 text it must decode to.
    const Result<std::string> utf8 = ReadFileBytes(base + ".utf8");
    ASSERT_TRUE(utf8.ok()) << base << " (run through ctest, which makes it)";
    const Result<std::string> text = ReadTextFile(base + ".html", kTextFileLimit);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, *utf8);
  }
}

}  // namespace
