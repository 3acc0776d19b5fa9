/*
 * Checks both TTextMap loaders by loading small documents and reading them back through Get,
 * HasSubject, AppName and AppCount. The Markdown cases cover front matter, app names taken from
 * paths, bullets, long paragraphs split at sentence ends, and a leading byte order mark. The
 * text-format cases cover <app> and [subject] headings, dropped comments, the same subject loaded
 * twice, and a SaveToText round trip. ReplacePlaceholders and GetText are checked for one-pass,
 * case-insensitive substitution and space collapsing.
 */
#include "knowledge/text_map.h"

#include <gtest/gtest.h>

namespace {

// Ends every line with "\r\n", the last one included, so each fixture reads like a CRLF file.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\r\n";
  return out;
}

}  // namespace

TEST(TextMap, MarkdownSkillWithFrontMatter) {
  TTextMap map;
  map.LoadFromMDText(Lines({"---", "description: Pull text out of PDF files", "name: pdf-extract", "version: 1.0.0",
                            "metadata:", "  vavuzo:", "    tags: [example]", "---", "", "## When to Use",
                            "Use this when a PDF has to be read as text.", "", "## Procedure", "1. Open the file",
                            "2. Export as text", "- A loose item", "", "```bash", "pdftotext in.pdf out.txt",
                            "echo done", "```"}),
                     "C:\\skills\\whatever.md");
  // The front matter's name becomes the app, and its description becomes the main block under the
  // empty subject.
  ASSERT_EQ(map.AppCount(), 1);
  EXPECT_EQ(map.AppName(0), "pdf-extract");
  EXPECT_EQ(map.Get("pdf-extract", ""), "Pull text out of PDF files");
  EXPECT_TRUE(map.HasSubject("pdf-extract", "Procedure"));
  // Keys nested under "metadata:" in the front matter never become subjects.
  EXPECT_FALSE(map.HasSubject("pdf-extract", "metadata"));
  const std::string procedure = map.Get("pdf-extract", "Procedure");
  // Numbered items and loose items both become "- " bullets, and the fence lines disappear. The
  // fenced block's first line opens a bullet, and each later line is continued with a two-space
  // indent.
  EXPECT_EQ(procedure,
            "- Open the file\r\n- Export as text\r\n- A loose item\r\n- pdftotext in.pdf out.txt\r\n  echo done");
  EXPECT_EQ(map.Get("pdf-extract", "When to Use"), "- Use this when a PDF has to be read as text.");
}

TEST(TextMap, MarkdownNamesFromFiles) {
  struct Case {
    const char* path;
    const char* app;
  } cases[] = {{"notes.md", "notes"}, {"tools/pdf/SKILL.md", "pdf"}, {"C:\\a\\b\\skill.md", "b"}, {"SKILL.md", "Imported"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TTextMap map;
    map.LoadFromMDText("Some text.\n", c.path);
    EXPECT_EQ(map.AppName(0), c.app);
    // A plain paragraph with no front matter becomes a single bullet in the main block.
    EXPECT_EQ(map.Get(c.app, ""), "- Some text.");
  }
}

TEST(TextMap, MarkdownFrontMatterThatNeverClosesAddsNothing) {
  TTextMap map;
  map.LoadFromMDText("---\nname: x\ndescription: y\n# Heading\ntext\n", "x.md");
  // Front matter without a closing "---" makes the whole file add no app.
  EXPECT_EQ(map.AppCount(), 0);
}

TEST(TextMap, MarkdownLongParagraphsSplitAtSentenceEnds) {
  // Eight sentences of 101 bytes give 808 bytes, which is more than one 600-character bullet can
  // hold.
  std::string sentence(99, 'a');
  sentence += ". ";  // 101 bytes with the space
  std::string paragraph;
  for (int i = 0; i < 8; ++i) paragraph += sentence;
  TTextMap map;
  map.LoadFromMDText(paragraph, "long.md");
  const std::string block = map.Get("long", "");
  // Bullets of at most 600 characters, each ending at a sentence end.
  size_t bullets = 0;
  // Counts the opening "- ", then each "\r\n- " after it.
  for (size_t at = block.find("- "); at != std::string::npos; at = block.find("\r\n- ", at + 1)) ++bullets;
  EXPECT_EQ(bullets, 2u);
  // The first bullet holds five sentences: 5 × 101 − 1 = 504 bytes without the trailing space. A
  // sixth sentence would make 605, which is over the limit.
  EXPECT_EQ(block.substr(0, 2 + 5 * 101 - 1), "- " + paragraph.substr(0, 5 * 101 - 1));
}

TEST(TextMap, TextFormatHeadingsCommentsAndGeneralSpace) {
  TTextMap map;
  map.LoadFromText(Lines({"Shared first line", "<Chrome|Edge>", "- Tabs are at the top", "# Title is a comment",
                          "<Chrome>", "[Chrome]", "- main again", "<Notes>", "[Usage]", "- Use a // to comment",
                          "- see https://example.com/page"}));
  // Text before the first <app> heading is not stored as an app of its own. It is copied to the
  // start of each following heading's main block, with a blank line after it.
  EXPECT_FALSE(map.HasApp(TTextMap::kGeneralSpace));
  // "<Chrome|Edge>" gives the same block to both apps, and the "# Title" line is dropped.
  EXPECT_EQ(map.Get("Edge", ""), "Shared first line\r\n\r\n- Tabs are at the top");
  // Each heading starts with the text before the first heading.
  EXPECT_EQ(map.Get("Chrome", ""),
            "Shared first line\r\n\r\n- Tabs are at the top\r\n\r\nShared first line\r\n\r\n- main again");
  // "//" drops the rest of the line, even inside a URL, so only "https:" is kept.
  EXPECT_EQ(map.Get("Notes", "Usage"), "- Use a\r\n- see https:");
  // Notes' own text went under [Usage], so its main block holds only the copied first line.
  EXPECT_EQ(map.Get("Notes", ""), "Shared first line");
  // "[Chrome]" inside "<Chrome>" is the main block: no heading is written for it.
  const std::string saved = map.SaveToText("");
  EXPECT_EQ(saved.find("[Chrome]"), std::string::npos);
}

TEST(TextMap, SameSubjectFromTwoSourcesJoinsWithBlankLine) {
  TTextMap map;
  map.LoadFromText("<Paint>\n[Tools]\n- first\n");
  map.LoadFromText("<Paint>\n[Tools]\n- second\n");
  // A second load of the same app and subject appends to it after a blank line ("\r\n\r\n").
  EXPECT_EQ(map.Get("Paint", "Tools"), "- first\r\n\r\n- second");
}

TEST(TextMap, GetTextReplacesPlaceholdersAndCollapsesSpaces) {
  TTextMap map;
  map.SetText("Brain", "Tiled", "  Made of   %n% tiles,  %N% in all \r\n");
  // %n% and %N% both match the name "N". Runs of spaces collapse to one, and the leading spaces
  // and trailing "\r\n" are trimmed.
  EXPECT_EQ(map.GetText("Brain", "Tiled", {"N"}, {"4"}), "Made of 4 tiles, 4 in all");
  // A subject that was never set gives an empty string.
  EXPECT_EQ(map.GetText("Brain", "Missing", {"N"}, {"4"}), "");
  map.SetText("A", "", "a   b");
  EXPECT_EQ(map.GetText("A", ""), "a b");
  // A name without a value at the same position is skipped.
  EXPECT_EQ(ReplacePlaceholders("%a% %b%", {"a", "b"}, {"1"}), "1 %b%");
}

TEST(TextMap, SaveAndLoadRoundTrip) {
  TTextMap map;
  map.SetText("System", "", "main prompt");
  map.SetText("System", "Intent", "intent text\r\n- bullet");
  map.SetText("Alpha", "B", "b text");
  const std::string saved = map.SaveToText("line one\rline two");
  // Each "\r"-separated line of the header becomes a "// " line, and a blank line follows. Alpha
  // is written before System even though System was set first.
  EXPECT_EQ(saved.rfind("// line one\r// line two\r\n\r\n<Alpha>\r\n[B]\r\nb text\r\n\r\n", 0), 0u);
  TTextMap again;
  again.LoadFromText(saved);
  for (const auto& [app, subject] : {std::pair{"System", ""}, {"System", "Intent"}, {"Alpha", "B"}}) {
    SCOPED_TRACE(std::string(app) + "/" + subject);
    EXPECT_EQ(again.Get(app, subject), map.Get(app, subject));
  }
  // The main block is listed under the app's own name, ahead of the named subjects.
  EXPECT_EQ(again.SubjectNames("System"), (TStringArray{"System", "Intent"}));
}

TEST(TextMap, MarkdownNestedFrontMatterKeysAreIgnored) {
  TTextMap map;
  map.LoadFromMDText(Lines({"---", "name: pdf-extract", "metadata:", "  author:", "    name: Jane",
                            "\tdescription: nested", "description: Top level", "---", "Body."}),
                     "x.md");
  ASSERT_EQ(map.AppCount(), 1);
  EXPECT_EQ(map.AppName(0), "pdf-extract");
  // Keys indented by spaces or a tab are nested and skipped, so only the top-level description is
  // kept, followed by the body bullet.
  EXPECT_EQ(map.Get("pdf-extract", ""), "Top level\r\n- Body.");
}

TEST(TextMap, PlaceholdersAreReplacedInOnePass) {
  struct Case {
    const char* text;
    TStringArray names, values;
    const char* want;
  } cases[] = {
      // A value that itself holds a placeholder stays as given.
      {"Window: %TITLE% at %Width%", {"TITLE", "Width"}, {"Size %Width% test", "800"}, "Window: Size %Width% test at 800"},
      {"%a%%b%", {"a", "b"}, {"%b%", "2"}, "%b%2"},
      {"100% sure, %N%%", {"N"}, {"5"}, "100% sure, 5%"},
      {"%n% and %N%", {"N"}, {"x"}, "x and x"},
      {"no marks", {"N"}, {"x"}, "no marks"},
  };
  // A value is inserted as given and never rescanned. A lone "%" with no closing name stays
  // literal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplacePlaceholders(c.text, c.names, c.values), c.want);
  }
}

TEST(TextMap, ByteOrderMarkAtTheStartIsAccepted) {
  TTextMap text;
  // A leading UTF-8 byte order mark (EF BB BF) is skipped, both before a heading and before front
  // matter.
  text.LoadFromText("\xEF\xBB\xBF<Paint>\r\n- Save with Ctrl+S\r\n");
  EXPECT_EQ(text.Get("Paint", ""), "- Save with Ctrl+S");
  EXPECT_EQ(text.AppCount(), 1);
  TTextMap md;
  md.LoadFromMDText("\xEF\xBB\xBF---\nname: boms\ndescription: With a mark\n---\n- item\n", "b.md");
  EXPECT_EQ(md.AppCount(), 1);
  EXPECT_EQ(md.Get("boms", ""), "With a mark\r\n- item");
}
