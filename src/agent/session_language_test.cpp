// The session's language operations in whole tasks against the model-server
// stand-in: a Persian task is answered in Persian, an English one costs no
// extra model call.
#include "agent/session_language.h"

#include <gtest/gtest.h>

#include "agent/standin_loop.h"

namespace {

// The account and the program as the identity text sees them; no detection
// service, as on systems without one.
TLanguageFacts TestFacts() {
  TLanguageFacts facts;
  facts.appTitle = "Quavel AI";
  facts.appSecondName = "Hollin Vane";
  facts.accountDisplayName = [] { return std::string("Jane Doe"); };
  facts.loginName = [] { return std::string("jdoe"); };
  facts.systemDetect = [](std::string_view) { return std::string(); };
  return facts;
}

void WireTestLanguage(TAgentOps& ops) { WireLanguageOps(ops, std::make_shared<TSessionLanguage>(TestFacts())); }

const std::string kTalkThenDone = ScenarioOf(
    {Acts(R"([{"action":"talk","text":"Opening the folder."},{"action":"note","text":"SAW: a folder"}])"),
     Acts(R"([{"action":"chat","value":"done","text":"Done."}])")},
    kThinking,
    SideRules("Open the folder.", {Rule("Translate \"Opening the folder.\"", "\"در حال باز کردن پوشه\""),
                                   Rule("Translate \"Done.\"", "انجام شد"),
                                   Rule("Translate \"Jane Doe\"", "جین دو")}));

bool AsksLanguageOrTranslation(const Json& chat) {
  const std::string text = LastMessageText(chat);
  return text.rfind("Translate \"", 0) == 0 || text.rfind("What is the language of this", 0) == 0;
}

// The system prompt of the first brain turn.
std::string FirstBrainSystemPrompt(const std::vector<Json>& chats) {
  for (const Json& chat : chats) {
    if (IsSideQuestion(chat) || AsksLanguageOrTranslation(chat)) continue;
    return chat["messages"].At(0)["content"].AsString();
  }
  return {};
}

}  // namespace

TEST(SessionLanguage, PersianTaskIsAnsweredInPersian) {
  TStandinLoop run(kTalkThenDone, WireTestLanguage);
  // "Open the folder" with U+067E: Persian by its letters alone.
  EXPECT_EQ(run.loop.Run("پوشه را باز کن"), "done");

  EXPECT_EQ(run.loop.session->UserLanguage(), "Persian");
  EXPECT_EQ(run.loop.userLanguages, std::vector<std::string>{"Persian"});

  const std::vector<Json> chats = run.Chats();
  const std::string system = FirstBrainSystemPrompt(chats);
  EXPECT_NE(system.find("The user you are assisting is \"جین دو\"."), std::string::npos) << system;
  EXPECT_NE(system.find("They write to you in Persian, so write back in Persian"), std::string::npos) << system;
  EXPECT_NE(system.find("Their Windows login name is \"jdoe\"."), std::string::npos) << system;
  EXPECT_NE(system.find("Your name is \"Quavel AI\" (Hollin Vane)."), std::string::npos) << system;

  // The translation question names the target in its system text.
  bool askedForPersian = false;
  for (const Json& chat : chats) {
    if (LastMessageText(chat) == "Translate \"Opening the folder.\" to the Persian language.") {
      askedForPersian = chat["messages"].At(0)["content"].AsString().find("Persian") != std::string::npos;
    }
  }
  EXPECT_TRUE(askedForPersian);

  // The page shows the translations, quotes stripped, and keeps the originals.
  ASSERT_EQ(run.loop.Shown("talk"), std::vector<std::string>{"در حال باز کردن پوشه"});
  EXPECT_EQ(run.loop.Shown("assistant"), std::vector<std::string>{"انجام شد"});
  for (const TReportLine& line : run.loop.reports) {
    if (line.kind == "talk") {
      EXPECT_EQ(line.untranslated, "Opening the folder.");
    }
  }
}

TEST(SessionLanguage, EnglishTaskAsksTheModelNothingMore) {
  TStandinLoop run(kTalkThenDone, WireTestLanguage);
  EXPECT_EQ(run.loop.Run("open the documents folder please"), "done");

  EXPECT_EQ(run.loop.session->UserLanguage(), "English");
  EXPECT_TRUE(run.loop.userLanguages.empty());
  const std::vector<Json> chats = run.Chats();
  for (const Json& chat : chats) {
    EXPECT_FALSE(AsksLanguageOrTranslation(chat)) << LastMessageText(chat);
  }
  const std::string system = FirstBrainSystemPrompt(chats);
  EXPECT_NE(system.find("The user you are assisting is \"Jane Doe\"."), std::string::npos) << system;
  EXPECT_EQ(system.find("write back in"), std::string::npos) << system;
  EXPECT_EQ(run.loop.Shown("talk"), std::vector<std::string>{"Opening the folder."});
  EXPECT_EQ(run.loop.Shown("assistant"), std::vector<std::string>{"Done."});
}
