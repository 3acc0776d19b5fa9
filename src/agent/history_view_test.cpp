// The renderings of the history: SO-FAR, the intent step's chat history, what
// was said since the goal, the last action, and reading a chat file.
#include "agent/history_view.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

Json Message(const std::string& role, const std::string& content) {
  Json message = Json::MakeObject();
  message["role"] = role;
  message["content"] = content;
  return message;
}
Json User(const std::string& text) { return Message("user", "[2024-05-06 07:08] " + text); }
Json Act(const std::string& json) { return Message("assistant", json); }
Json Data(const std::string& text, int lifetime) {
  Json message = Message("user", text);
  message["data"] = lifetime;
  return message;
}
Json History(std::initializer_list<Json> messages) {
  Json history = Json::MakeArray();
  for (const Json& message : messages) history.Push(message);
  return history;
}

}  // namespace

TEST(HistoryView, SoFarRendering) {
  const std::string longText(300, 'x');
  const std::string cut200 = std::string(197, 'x') + "...";
  struct Case {
    const char* what;
    Json history;
    std::string expected;
  };
  const Case cases[] = {
      {"the user, the goal, a note without NEXT and EXPECT, an action",
       History({User("open notepad"), Act(R"({"action":"intent","text":"Open Notepad"})"),
                Act(R"({"action":"note","text":"SAW: the desktop\nNEXT: click it\nEXPECT: CHANGE"})"),
                Act(R"({"action":"click","target":"Notepad","x":5,"y":6,"reason":"open it"})")}),
       "User: [2024-05-06 07:08] open notepad\r\nOpen Notepad\r\nSAW: the desktop\r\n"
       R"({"action":"click","target":"Notepad","x":5,"y":6})"},
      {"only the newest goal; notes before it are gone; DATA never shows",
       History({Act(R"({"action":"intent","text":"old goal"})"), Act(R"({"action":"note","text":"SAW: old"})"),
                User("something else"), Data("FILE CONTENT of a", 3),
                Act(R"({"action":"intent","text":"new goal"})"), Act(R"({"action":"note","text":"SAW: new"})")}),
       "User: [2024-05-06 07:08] something else\r\nnew goal\r\nSAW: new"},
      {"at most three notes, the newest",
       History({Act(R"({"action":"note","text":"n1"})"), Act(R"({"action":"note","text":"n2"})"),
                Act(R"({"action":"note","text":"n3"})"), Act(R"({"action":"note","text":"n4"})")}),
       "n2\r\nn3\r\nn4"},
      {"zoom and talk are left out; a chat shows only when the user answered it",
       History({Act(R"({"action":"chat","value":"continue","text":"Working"})"),
                Act(R"({"action":"zoom","x":1,"y":2})"), Act(R"({"action":"talk","text":"hm"})"),
                Act(R"({"action":"chat","value":"ask","text":"Which file?"})"), Data("a DATA item", 2),
                User("the red one")}),
       R"({"action":"chat","value":"ask","text":"Which file?"})"
       "\r\nUser: [2024-05-06 07:08] the red one"},
      {"a click without a target takes what the note before it saw; a reason stands in for a target",
       History({Act(R"({"action":"note","text":"SAW:   the Save dialog  \nLAST: ok"})"),
                Act(R"({"action":"click","x":10,"y":20})"),
                Act(R"({"action":"key","text":"enter","reason":"confirm"})")}),
       "SAW:   the Save dialog  \r\nLAST: ok\r\n"
       R"({"action":"click","target":"the Save dialog","x":10,"y":20})"
       "\r\n"
       R"({"action":"key","target":"confirm","text":"enter"})"},
      {"the third time on, an action is summarised",
       History({Act(R"({"action":"click","target":"OK","x":5,"y":5})"),
                Act(R"({"action":"click","target":"OK","x":5,"y":5})"),
                Act(R"({"action":"scroll","value":"down"})"),
                Act(R"({"action":"click","target":"OK","x":5,"y":5})"),
                Act(R"({"action":"click","target":"OK","x":5,"y":5})")}),
       "These were done over and over and are not listed in full:\r\n  click \"OK\" (5,5)  x4\r\n"
       "If a way keeps being repeated and nothing changes, that way is not working — try a different one.\r\n"
       R"({"action":"mouse_scroll","value":"down"})"
       "\r\n"
       R"({"action":"click","target":"OK","x":5,"y":5})"
       "\r\n"
       R"({"action":"click","target":"OK","x":5,"y":5})"},
      {"an older type keeps 200 bytes of its text, the newest all of it",
       History({Act(R"({"action":"type","text":")" + longText + R"("})"),
                Act(R"({"action":"type","text":")" + longText + R"(y"})")}),
       R"({"action":"type","text":")" + cut200 + "\"}\r\n" + R"({"action":"type","text":")" + longText + "y\"}"},
      {"from the fifth action on, value and text are cut",
       History({Act(R"({"action":"run","value":")" + longText + R"("})"), Act(R"({"action":"key","text":"a"})"),
                Act(R"({"action":"key","text":"b"})"), Act(R"({"action":"key","text":"c"})"),
                Act(R"({"action":"note","text":"notes do not count"})"),
                Act(R"({"action":"run","value":")" + std::string(250, 'x') + R"(z"})")}),
       R"({"action":"run","value":")" + cut200 + "\"}\r\n" + R"({"action":"key","text":"a"})" + "\r\n" +
           R"({"action":"key","text":"b"})" + "\r\n" + R"({"action":"key","text":"c"})" +
           "\r\nnotes do not count\r\n" + R"({"action":"run","value":")" + std::string(250, 'x') + "z\"}"},
      {"a value keeps 256 bytes", History({Act(R"({"action":"run","value":")" + longText + R"("})")}),
       R"({"action":"run","value":")" + std::string(253, 'x') + "...\"}"},
      {"a drawn path shows its points",
       History({Act(R"({"action":"mouse_path","path":[[1, 2],{"x":3,"y":4}]})")}),
       R"({"action":"mouse_path","path":"[[1,2],{\"x\":3,\"y\":4}]"})"},
      {"a message of the user ending with ] is not one",
       History({Message("user", "[a bracketed line]"), Act(R"({"action":"remember","text":"total 58"})")}),
       R"({"action":"remember","text":"total 58"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RenderSoFar(c.history), c.expected);
  }
}

TEST(HistoryView, AFullSoFarKeepsOnlyWhatWasRemembered) {
  Json history = Json::MakeArray();
  history.Push(User("the first request"));
  history.Push(Act(R"({"action":"remember","text":"Order 4471"})"));
  history.Push(Act(R"({"action":"click","target":"Old button"})"));
  for (int i = 0; i < 60; ++i) {
    history.Push(Act(R"({"action":"type","text":"line )" + std::to_string(i) + " " + std::string(190, 'w') + "\"}"));
  }
  const std::string soFar = RenderSoFar(history);
  EXPECT_NE(soFar.find(R"({"action":"remember","text":"Order 4471"})"), std::string::npos);
  EXPECT_EQ(soFar.find("Old button"), std::string::npos);
  EXPECT_EQ(soFar.find("the first request"), std::string::npos);
  EXPECT_NE(soFar.find("line 59"), std::string::npos);
  EXPECT_LT(soFar.size(), 10240u + 400u);
}

TEST(HistoryView, TheSectionsOfATurn) {
  const Json history = History({User("hi"), Data("PAGE TEXT of x", 3), Data("Output of run", 1),
                                Act(R"({"action":"key","text":"ctrl+s"})")});
  EXPECT_EQ(DataSection(history), "DATA (use only what fits):\r\n- PAGE TEXT of x\r\n- Output of run");
  EXPECT_EQ(SoFarSection(history),
            "SO-FAR (user's messages and your actions):\r\nUser: [2024-05-06 07:08] hi\r\n"
            R"({"action":"key","text":"ctrl+s"})");
  EXPECT_EQ(DataSection(History({User("hi")})), "");
  EXPECT_EQ(SoFarSection(History({Data("x", 1)})), "");
}

TEST(HistoryView, TheChatHistoryOfTheIntentStep) {
  const Json history = History({User("write a poem"), Act(R"({"action":"intent","text":"Write a poem"})"),
                                Act(R"({"action":"talk","text":"On it:\nfirst"})"),
                                Act(R"({"action":"click","target":"x"})"), Act(R"({"action":"remember","text":"seen"})"),
                                Act(R"({"action":"chat","value":"ask","text":"Rhymed?"})"), User("yes"),
                                Act(R"({"action":"intent","text":"Write a rhymed poem"})"),
                                Act(R"({"text":"nameless"})"), Message("assistant", "plain words")});
  EXPECT_EQ(RenderChatHistory(history),
            "User: [2024-05-06 07:08] write a poem\r\nYou: On it: / first\r\nScreen: seen\r\nYou: Rhymed?\r\n"
            "User: [2024-05-06 07:08] yes\r\nYou: Write a rhymed poem\r\nYou: nameless\r\nYou: plain words");
}

TEST(HistoryView, TheChatHistoryOfALongSessionKeepsTheNewestAndIsBounded) {
  Json history = History({User("the first request")});
  for (int i = 0; i < 300; ++i) {
    history.Push(Act(R"({"action":"chat","value":"continue","text":"answer )" + std::to_string(i) + " " +
                     std::string(100, 'x') + "\"}"));
    history.Push(User("message " + std::to_string(i)));
  }
  history.Push(Act(R"({"action":"intent","text":"the goal now"})"));
  const std::string chat = RenderChatHistory(history);
  EXPECT_LE(chat.size(), 10240u + 200u);
  EXPECT_TRUE(chat.ends_with("User: [2024-05-06 07:08] message 299\r\nYou: the goal now")) << chat.substr(chat.size() - 200);
  EXPECT_EQ(chat.find("the first request"), std::string::npos);
  EXPECT_TRUE(chat.starts_with("User: ") || chat.starts_with("You: ")) << chat.substr(0, 80);

  // The newest message of the user stays whatever its length.
  const std::string pasted(20000, 'p');
  const std::string alone = RenderChatHistory(History({User("old"), User(pasted)}));
  EXPECT_TRUE(alone == "User: [2024-05-06 07:08] " + pasted) << alone.size() << " bytes: " << alone.substr(0, 40);
}

TEST(HistoryView, WhatWasSaidAndTheLastAction) {
  const Json history = History({Act(R"({"action":"chat","text":"before the goal"})"),
                                Act(R"({"action":"intent","text":"goal"})"),
                                Act(R"({"action":"chat","value":"continue","text":"first"})"),
                                Act(R"({"action":"click","target":"OK"})"), Act(R"({"action":"note","text":"x"})"),
                                Act(R"({"action":"chat","value":"done","text":"second"})")});
  EXPECT_EQ(SaidSinceIntent(history), "first\r\nsecond");
  EXPECT_EQ(LastActionText(history), R"({"action":"click","target":"OK"})");
  EXPECT_EQ(LastActionText(History({Act(R"({"action":"note","text":"x"})")})), "");
  const std::string longType = R"({"action":"type","text":")" + std::string(400, 'a') + "\"}";
  EXPECT_EQ(LastActionText(History({Act(longType)})), longType.substr(0, 297) + "...");

  // Collected until more than 2000 bytes.
  Json many = History({Act(R"({"action":"intent","text":"goal"})")});
  for (int i = 0; i < 5; ++i) many.Push(Act(R"({"action":"chat","text":")" + std::string(900, 'a' + i) + "\"}"));
  const std::string said = SaidSinceIntent(many);
  EXPECT_EQ(said.size(), 3 * 900u + 2 * 2);
  EXPECT_EQ(said.back(), 'c');
}

TEST(HistoryView, ReadingAChatFile) {
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "chat.json");
  struct Case {
    const char* what;
    const char* text;  // null: no file
    bool ok;
    size_t messages;
  };
  const Case cases[] = {
      {"a chat", R"([{"role":"user","content":"[t] hi"},{"role":"user","content":"x","data":2}])", true, 2},
      {"an empty chat", "[]", true, 0},
      {"DATA whose lifetime is over is left out", R"([{"role":"user","content":"x","data":0}])", true, 0},
      {"no file", nullptr, false, 0},
      {"not JSON", "[{\"role\":", false, 0},
      {"not a list", R"({"role":"user"})", false, 0},
      {"an entry that is no message", R"([{"role":"user","content":"a"}, 5])", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)RemoveFile(path);  // absent already after a case without a file
    if (c.text) {
      ASSERT_TRUE(WriteFileAtomic(path, c.text).ok());
    }
    auto history = ReadHistoryFile(path);
    ASSERT_EQ(history.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(history->size(), c.messages);
    } else {
      EXPECT_NE(history.error().find(path), std::string::npos) << history.error();
    }
  }
}
