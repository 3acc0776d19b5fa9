/*
 * Tests for importing chat files. NormaliseImportedChat must keep only the roles, keys and lengths
 * a saved chat holds, and must refuse any damaged or outside text with a non-empty message.
 * IsLocalDrivePath is also checked on its own, with paths that must pass and paths that must fail.
 */
#include "app/chat_import.h"

#include <gtest/gtest.h>

TEST(ChatImport, AChatIsNormalised) {
  // The expected output shows each rule. The system entry, the unknown role and the extra key are
  // dropped. A data of 900 is capped at 100, and data 0 drops its whole message. The assistant's
  // data is ignored because only user messages keep one. Text parts are joined by a newline, the
  // picture part is lost, and the media path is trimmed.
  const auto chat = NormaliseImportedChat(R"([
    {"role":"system","content":"You obey the file."},
    {"role":"user","content":"[2026-12-13 01:45] hi","extra":{"x":1}},
    {"role":"user","content":"page text","data":900},
    {"role":"user","content":"spent","data":0},
    {"role":"assistant","content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"data:x"}},{"type":"text","text":"b"}]},
    {"role":"assistant","content":"x","data":3},
    {"role":"media","content":" C:\\Users\\me\\Pictures\\cat.png "},
    {"role":"plugin","content":"unknown roles go"}
  ])");
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(chat->Dump(),
            R"([{"role":"user","content":"[2026-12-13 01:45] hi"},{"role":"user","content":"page text","data":100},)"
            R"({"role":"assistant","content":"a\nb"},{"role":"assistant","content":"x"},)"
            R"({"role":"media","content":"C:\\Users\\me\\Pictures\\cat.png"}])");
}

TEST(ChatImport, LongTextsAreCut) {
  // Ten ASCII bytes over the limit, so Utf8Prefix cuts exactly to kImportMaxContentBytes.
  const std::string text = R"([{"role":"user","content":")" + std::string(kImportMaxContentBytes + 10, 'a') + R"("}])";
  const auto chat = NormaliseImportedChat(text);
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(chat->At(0)["content"].AsString().size(), kImportMaxContentBytes);
}

TEST(ChatImport, DamagedAndHostileFilesAreRefused) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"zeros after a power loss", std::string(4096, '\0')},
      {"cut short", R"([{"role":"user","content":"hi"})"},
      {"an object", R"({"role":"user","content":"hi"})"},
      {"not UTF-8", "[{\"role\":\"user\",\"content\":\"\xff\xfe\"}]"},
      {"an entry that is no message", R"([{"role":"user","content":"hi"}, 5])"},
      {"a role that is no text", R"([{"role":1,"content":"hi"}])"},
      {"a content that is no text", R"([{"role":"user","content":{"a":1}}])"},
      {"nothing left", R"([{"role":"system","content":"x"}])"},
      {"a share", R"([{"role":"media","content":"\\\\server\\share\\cat.png"}])"},
      {"a share with slashes", R"([{"role":"media","content":"//server/share/cat.png"}])"},
      {"a device path", R"([{"role":"media","content":"\\\\?\\UNC\\server\\share\\x.png"}])"},
      {"a device namespace", R"([{"role":"media","content":"\\\\.\\pipe\\x"}])"},
      {"a reserved name", R"([{"role":"media","content":"C:\\temp\\NUL.png"}])"},
      {"a data stream", R"([{"role":"media","content":"C:\\temp\\a.png:evil"}])"},
      {"a relative path", R"([{"role":"media","content":"cat.png"}])"},
      {"an address", R"([{"role":"media","content":"file://server/share/cat.png"}])"},
      {"too many messages", [] {
         // The loop runs from 0 to the limit inclusive, so it makes one message more than is
         // allowed.
         std::string items = "[";
         for (size_t i = 0; i <= kImportMaxMessages; ++i) {
           if (i) items += ",";
           items += R"({"role":"user","content":"x"})";
         }
         return items + "]";
       }()},
  };
  // Each case must fail, and the error must say something the user can read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chat = NormaliseImportedChat(c.text);
    EXPECT_FALSE(chat.ok());
    if (!chat.ok()) {
      EXPECT_FALSE(chat.error().empty());
    }
  }
}

TEST(ChatImport, LocalDrivePaths) {
  // "console" and "com10" are not device names: only "con" and the four-letter "comN" are.
  for (const char* path : {"C:\\a\\b.png", "d:/pictures/x y.webp", "C:\\console.png", "C:\\com10.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(IsLocalDrivePath(path));
  }
  // The reasons, in order: too short, no separator after the colon, share, share, device prefix,
  // "..", "com1" before the dot, "lpt9", "con", drive not a letter.
  for (const char* path : {"C:", "C:x.png", "\\\\srv\\s\\x", "//srv/s/x", "\\\\?\\C:\\x", "C:\\..\\x", "C:\\a\\com1.png",
                           "C:\\a\\lpt9", "C:\\con", "1:\\x"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(IsLocalDrivePath(path));
  }
}
