#include "agent/ground_parse.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(GroundParse, ReadsEveryAnswerFormAndAbstention) {
  const std::string padded120 = std::string(115, 'x') + "(1,2)";
  const struct {
    std::string reply;
    bool ok;
    int x, y;
    bool abstained;
    std::string note;  // "*" = the trimmed answer
  } cases[] = {
      {"(432, 118)", true, 432, 118, false, ""},
      {"<|box_start|>(700,350)<|box_end|>", true, 700, 350, false, ""},
      {"[100, 200, 300, 400]", true, 200, 300, false, ""},
      {"<point>512 384</point>", true, 512, 384, false, ""},
      {"click(start_box='(432,118)')", true, 432, 118, false, ""},
      {"click(start_box='<|box_start|>(100,200)<|box_end|>')", true, 100, 200, false, ""},
      {"click(start_box='[10,20,30,40]')", true, 20, 30, false, ""},
      {"{\"x\": 5, \"y\": 6, \"confidence\": 9}", true, 5, 6, false, ""},  // three numbers: the first two
      {"(0,0)", true, 0, 0, false, ""},
      {"(-5, 40)", false, -5, 40, false, ""},
      {"(-1, -1)", false, -1, -1, true, "*"},
      {"(-1,-1,-1,-1)", false, -1, -1, true, "*"},
      {"EMPTY", false, -1, -1, true, "*"},
      {" \"EMPTY\". ", false, -1, -1, true, "*"},
      {"empty", false, -1, -1, true, "*"},
      {"the field is empty here", false, -1, -1, false, ""},
      {"I cannot find it on this screen.", false, -1, -1, false, ""},
      {"432", false, -1, -1, false, ""},
      {"", false, -1, -1, false, ""},
      {"x - 7 then 8", true, 7, 8, false, ""},  // a "-" away from the digits is no sign
      {"(99999999999999, 5)", true, 2147483647, 5, false, ""},
      {padded120, true, 1, 2, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    TGroundAnswer answer;
    EXPECT_EQ(GroundParse(c.reply, answer), c.ok);
    EXPECT_EQ(answer.x, c.x);
    EXPECT_EQ(answer.y, c.y);
    EXPECT_EQ(answer.abstained, c.abstained);
    EXPECT_EQ(answer.note, c.note == "*" ? Trim(c.reply) : c.note);
  }
}

TEST(GroundParse, RefusesARunawayAnswerWhole) {
  const std::string reply = "  " + std::string(119, 'a') + " (5,6)";
  TGroundAnswer answer;
  EXPECT_FALSE(GroundParse(reply, answer));
  EXPECT_EQ(answer.x, -1);
  EXPECT_FALSE(answer.abstained);
  EXPECT_EQ(answer.note.rfind("RUNAWAY 127 chars, not parsed", 0), 0u) << answer.note;
  EXPECT_NE(answer.note.find("it answered: aaa"), std::string::npos);

  // The limit counts characters: 114 Cyrillic letters (228 bytes) and "(5,6)" are read.
  std::string cyrillic;
  for (int i = 0; i < 114; ++i) cyrillic += "\xD0\x96";
  EXPECT_TRUE(GroundParse(cyrillic + " (5,6)", answer)) << answer.note;
  EXPECT_EQ(answer.x, 5);
  EXPECT_FALSE(GroundParse(cyrillic + "\xD0\x96\xD0\x96 (5,6)", answer));
  EXPECT_EQ(answer.note.rfind("RUNAWAY 122 chars", 0), 0u) << answer.note;

  // The quoted answer is cut at 300 bytes, never inside a character.
  const std::string longer = std::string(299, 'b') + "\xC3\xA9" + std::string(50, 'c');
  GroundParse(longer, answer);
  const std::string quoted = answer.note.substr(answer.note.find("answered: ") + 10);
  EXPECT_EQ(quoted, std::string(299, 'b'));
}

TEST(VisualKey, FindsTheShortQuotedOrBracketedKey) {
  const struct {
    const char* description;
    const char* key;
  } cases[] = {
      {"Edit icon (abcI) in the Standard tab", "abcI"},
      {"Label (the \"Abc\" icon) in the palette", "Abc"},
      {"the 'Ok' button", "Ok"},
      {"the 'MS' button", "MS"},
      {"the (long caption here) and then 'Save'", "Save"},
      {"click \"Reload checked files from disk now\"", ""},
      {"the OK button of the dialog", ""},
      {"plus button '+'", ""},
      {"digit button '1'", ""},
      {"multiply button '\xC3\x97'", ""},  // one character, two bytes
      {"Edit icon (abcI in the palette", ""},
      {"field \"abcdefghijklmnopqrstuvwx\"", "abcdefghijklmnopqrstuvwx"},
      {"field \"abcdefghijklmnopqrstuvwxy\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(VisualKey(c.description), c.key);
  }
}

}  // namespace
