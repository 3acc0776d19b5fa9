/*
 * Checks WelcomeTextFromJson on a table of inputs, ranging from a full title-lines-footer object
 * to parts alone, blank content, a non-object, invalid JSON and a byte-order mark. It also checks
 * that LoadWelcomeText gives "" for a folder that does not exist.
 */
#include "app/welcome_text.h"

#include <gtest/gtest.h>

TEST(WelcomeText, TitleLinesAndFooter) {
  struct Case {
    const char* what;
    const char* json;
    const char* text;
  } cases[] = {
      {"all parts", R"({"title":"Hi","lines":["Open Notepad"," ","Write a poem",7],"footer":"Have fun"})",
       "Hi\r\n\r\n- Open Notepad\r\n- Write a poem\r\n\r\nHave fun"},
      {"lines only", R"({"lines":["One"]})", "- One\r\n"},
      {"footer only", R"({"footer":"Bye"})", "\r\nBye"},
      {"nothing to show", R"({"title":"","lines":["  "]})", ""},
      {"not an object", R"(["Hi"])", ""},
      {"not JSON", "Hi", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"title\":\"Hi\"}", "Hi\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WelcomeTextFromJson(c.json), c.text);
  }
  EXPECT_EQ(LoadWelcomeText("/no/such/folder"), "");
}
