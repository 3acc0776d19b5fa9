// Which texts need a voice of their own language, against the installed voices.
#include "app/voice_check.h"

#include <gtest/gtest.h>

namespace {

TEST(VoiceCheck, TextsNeedAVoiceOfTheirScript) {
  // An English US voice ("409") and a Japanese one listed with a fallback ("411;9").
  const std::set<int> installed = VoicePrimaryLanguages({"409", "411;9", "not hex"});
  EXPECT_EQ(installed, (std::set<int>{0x09, 0x11}));
  struct Case {
    const char* text;
    const char* missing;
  };
  const Case cases[] = {
      {"Hello there", ""},                  // any voice reads Latin text
      {"こんにちは", ""},                   // the Japanese voice
      {"안녕하세요", "Korean"},
      {"שלום לכולם", "Hebrew"},
      {"Привет", ""},                       // Cyrillic is not checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MissingVoiceLanguage(c.text, installed), c.missing);
  }
  EXPECT_EQ(MissingVoiceLanguage("こんにちは", {}), "Japanese");
  EXPECT_EQ(MissingVoiceTitle("Korean"), "No Korean voice installed");
  EXPECT_EQ(MissingVoiceText("Korean").rfind("Reading aloud uses the voices Windows has, and there is none for Korean, "
                                             "so this text is not read -- with another voice it comes out as noise."
                                             "\r\n\r\nWindows offers voices",
                                             0),
            0u);
}

}  // namespace
