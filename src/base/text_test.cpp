#include "base/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripsThroughUtf16) {
  const std::string samples[] = {"", "plain", "Grüße", "日本語", "emoji 😀 end", "Ελληνικά"};
  for (const auto& s : samples) {
    SCOPED_TRACE(s);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(s)), s);
  }
}

TEST(Text, MalformedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},          // invalid lead byte
      {"\xC3", "\xEF\xBF\xBD"},                    // truncated at the end
      {"\xE6\x97" "x", "\xEF\xBF\xBD\xEF\xBF\xBD" "x"},  // truncated in the middle
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(c.in)), c.out);
  }
}

TEST(Text, SupplementaryCharactersUseSurrogatePairsOnWindows) {
  const std::wstring wide = Utf8ToWide("😀");
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(Text, CaseAndTrim) {
  EXPECT_TRUE(EqualsIgnoreCase("Content-Length", "content-length"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_TRUE(StartsWithIgnoreCase("FILE:///c:/x", "file:"));
  EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(FindIgnoreCase("a/V1/Chat", "/v1/chat"), 1u);
  EXPECT_EQ(FindIgnoreCase("ab", "abc"), std::string_view::npos);
  EXPECT_EQ(ReplaceFirstIgnoreCase("x/Chat/Completions/chat/completions", "/chat/completions", "/models"),
            "x/models/chat/completions");
  EXPECT_EQ(ReplaceFirstIgnoreCase("nothing here", "/chat", "/models"), "nothing here");
}

TEST(Text, IsValidUtf8) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true}, {"plain", true}, {"Grüße 日本語 😀", true},
      {"\xFF", false}, {"a\xC3", false}, {"\xE6\x97", false}, {"\xC3" "a", false},
      {"\xF0\x9F\x98", false}, {"\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

TEST(Text, CutsKeepWholeCharacters) {
  const std::string text = "ab\xC3\xA9" "c\xE2\x82\xAC";  // "abéc€": é two bytes, € three
  struct Case {
    size_t bytes;
    const char* prefix;
    const char* suffix;
  } cases[] = {
      {0, "", ""},
      {3, "ab", "\xE2\x82\xAC"},
      {4, "ab\xC3\xA9", "c\xE2\x82\xAC"},
      {5, "ab\xC3\xA9" "c", "c\xE2\x82\xAC"},
      {6, "ab\xC3\xA9" "c", "\xC3\xA9" "c\xE2\x82\xAC"},
      {7, "ab\xC3\xA9" "c", "b\xC3\xA9" "c\xE2\x82\xAC"},
      {20, "ab\xC3\xA9" "c\xE2\x82\xAC", "ab\xC3\xA9" "c\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Utf8Prefix(text, c.bytes), c.prefix);
    EXPECT_EQ(Utf8Suffix(text, c.bytes), c.suffix);
  }
  EXPECT_EQ(CompleteUtf8Length(text), text.size());
  EXPECT_EQ(CompleteUtf8Length(text.substr(0, 7)), 5u);  // € cut after its first two bytes
  EXPECT_EQ(CompleteUtf8Length(text.substr(0, 3)), 2u);
  EXPECT_EQ(CompleteUtf8Length(""), 0u);
}

TEST(Text, CharactersAndLines) {
  EXPECT_EQ(Utf8CharacterCount("aßc€"), 4u);
  EXPECT_EQ(Utf8FirstCharacters("aßc€", 2), "aß");
  EXPECT_EQ(Utf8FirstCharacters("aß", 5), "aß");
  EXPECT_TRUE(EndsWithIgnoreCase("Notes.TXT", ".txt"));
  EXPECT_FALSE(EndsWithIgnoreCase("txt", ".txt"));
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitLineViews(c.text), c.lines);
  }
}
