#include "app/chat_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

constexpr CivilTime kNow{2026, 12, 13, 1, 45, 0};

class ChatFolder {
 public:
  // A chat file with one user message, last changed at `time` (local).
  void Add(const std::string& id, const std::string& userText, const CivilTime& time,
           const std::string& more = {}) {
    const std::string text = R"([{"role":"user","content":")" + userText + R"("})" + more + "]";
    ASSERT_TRUE(WriteFileAtomic(ChatPath(path(), id), text).ok());
    SetTime(id, time);
  }
  void SetTime(const std::string& id, const CivilTime& t) {
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;
    const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&local));
    const auto fileTime = std::chrono::file_clock::from_sys(moment);
    std::filesystem::last_write_time(ChatPath(path(), id), fileTime);
  }
  Json Index() const {
    auto text = ReadFileBytes(JoinPath(path(), "chats.index"));
    return text.ok() ? Json::Parse(*text).value_or(Json()) : Json();
  }
  std::vector<std::string> Names(const Json& rows) const {
    std::vector<std::string> names;
    for (const Json& item : rows["items"].GetItems()) names.push_back(item["name"].AsString());
    return names;
  }
  const std::string& path() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
};

}  // namespace

TEST(ChatList, IdentifiersOfTheSameSecondGetANumber) {
  ChatFolder chats;
  int reads = 0;
  auto now = [&] {
    ++reads;
    return kNow;
  };
  const std::string first = NewChatId(chats.path(), now);
  EXPECT_EQ(first, "20261213-014500");
  ASSERT_TRUE(WriteFileAtomic(ChatPath(chats.path(), first), "[]").ok());
  EXPECT_EQ(NewChatId(chats.path(), now), "20261213-014500-2");
  ASSERT_TRUE(WriteFileAtomic(ChatPath(chats.path(), "20261213-014500-2"), "[]").ok());
  reads = 0;
  EXPECT_EQ(NewChatId(chats.path(), now), "20261213-014500-3");
  EXPECT_EQ(reads, 3);  // the time is read again for each attempt
}

TEST(ChatList, AutomaticTitles) {
  const std::string longText(200, 'a');
  struct Case {
    const char* name;
    std::string messages;
    std::string title;
  } cases[] = {
      {"time stamp removed", R"([{"role":"assistant","content":"x"},{"role":"user","content":"[2026-12-13 01:45] Open Notepad"}])",
       "Open Notepad"},
      {"long message cut", R"([{"role":"user","content":")" + longText + R"("}])", std::string(120, 'a') + "…"},
      {"line breaks become spaces", R"([{"role":"user","content":" one\r\ntwo\nthree "}])", "one  two three"},
      {"a bracket far in is kept", R"([{"role":"user","content":"[this is a long bracketed start] x"}])",
       "[this is a long bracketed start] x"},
      {"no user message", R"([{"role":"assistant","content":"hi"}])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AutoChatTitle(Json::Parse(c.messages).value()), c.title);
  }
}

TEST(ChatList, TimeLabels) {
  const CivilTime now{2026, 3, 10, 9, 0, 0};
  struct Case {
    CivilTime time;
    CivilTime now;
    const char* label;
  } cases[] = {
      {{2026, 3, 10, 8, 5, 0}, now, "08:05"},
      {{2026, 3, 9, 18, 5, 0}, now, "Yesterday 18:05"},
      {{2026, 3, 3, 18, 5, 0}, now, "3 Mar 18:05"},
      {{2024, 3, 3, 18, 5, 0}, now, "3 Mar 2024"},
      {{2025, 12, 31, 23, 59, 0}, {2026, 1, 1, 0, 1, 0}, "Yesterday 23:59"},
      {{2024, 2, 29, 7, 0, 0}, {2024, 3, 1, 7, 0, 0}, "Yesterday 07:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ChatTimeLabel(c.time, c.now), c.label);
  }
}

TEST(ChatList, PinnedFirstThenNewestAndTheLimit) {
  ChatFolder chats;
  chats.Add("20251201-100000", "last year", {2025, 12, 1, 10, 0, 0});
  chats.Add("20261213-010000", "today", {2026, 12, 13, 1, 0, 0});
  chats.Add("20261212-180500", "yesterday", {2026, 12, 12, 18, 5, 0});
  ASSERT_TRUE(TogglePin(chats.path(), "20251201-100000").ok());

  const Json rows = ListChats(chats.path(), "", 100, kNow);
  EXPECT_EQ(chats.Names(rows), (std::vector<std::string>{"last year", "today", "yesterday"}));
  EXPECT_EQ(rows["items"].At(0)["pin"].AsBool(), true);
  EXPECT_EQ(rows["items"].At(0)["time"].AsString(), "1 Dec 2025");
  EXPECT_EQ(rows["items"].At(2)["time"].AsString(), "Yesterday 18:05");
  EXPECT_FALSE(rows["more"].AsBool());
  // The automatic titles are cached in the index, and nothing else is added.
  EXPECT_EQ(chats.Index()["20261213-010000"].Dump(), R"({"auto":"today"})");

  const Json two = ListChats(chats.path(), "", 2, kNow);
  EXPECT_EQ(chats.Names(two).size(), 2u);
  EXPECT_TRUE(two["more"].AsBool());

  // Two chats saved within the same second: the one started later comes first.
  ChatFolder quick;
  quick.Add("20261213-090001", "the later one", {2026, 12, 13, 9, 0, 5});
  quick.Add("20261213-090000", "the earlier one", {2026, 12, 13, 9, 0, 5});
  EXPECT_EQ(quick.Names(ListChats(quick.path(), "", 100, kNow)),
            (std::vector<std::string>{"the later one", "the earlier one"}));
}

TEST(ChatList, TheFilterFindsTitlesAndMessages) {
  ChatFolder chats;
  chats.Add("20261201-100000", "pay the bills", {2026, 12, 1, 10, 0, 0},
            R"(,{"role":"assistant","content":"The Invoice is open."})");
  chats.Add("20261202-100000", "Invoice for March", {2026, 12, 2, 10, 0, 0});
  chats.Add("20261203-100000", "debug only", {2026, 12, 3, 10, 0, 0},
            R"(,{"role":"debug","content":"invoice seen in a debug line"})");
  chats.Add("20261204-100000", "nothing", {2026, 12, 4, 10, 0, 0});
  EXPECT_EQ(chats.Names(ListChats(chats.path(), "  invoice ", 100, kNow)),
            (std::vector<std::string>{"Invoice for March", "pay the bills"}));
  // A name the user gave is searched instead of the automatic title.
  ASSERT_TRUE(RenameChat(chats.path(), "20261204-100000", "Tax papers").ok());
  EXPECT_EQ(chats.Names(ListChats(chats.path(), "tax", 100, kNow)), (std::vector<std::string>{"Tax papers"}));
}

TEST(ChatList, RenamePinDeleteAndTheExportName) {
  ChatFolder chats;
  const std::string id = "20261213-010000";
  chats.Add(id, "[2026-12-13 01:00] What: is <this>?", {2026, 12, 13, 1, 0, 0});
  ASSERT_TRUE(RenameChat(chats.path(), id, "  My chat  ").ok());
  EXPECT_EQ(ChatTitle(chats.path(), id), "My chat");
  ASSERT_TRUE(RenameChat(chats.path(), id, "   ").ok());
  EXPECT_FALSE(chats.Index()[id].Has("name"));
  EXPECT_EQ(ChatTitle(chats.path(), id), "What: is <this>?");
  EXPECT_EQ(ChatExportName(chats.path(), id), "What- is -this--");

  ASSERT_TRUE(TogglePin(chats.path(), id).ok());
  EXPECT_TRUE(chats.Index()[id]["pin"].AsBool());
  ASSERT_TRUE(TogglePin(chats.path(), id).ok());
  EXPECT_FALSE(chats.Index()[id]["pin"].AsBool(true));

  ASSERT_TRUE(RenameChat(chats.path(), id, "...").ok());
  EXPECT_EQ(ChatExportName(chats.path(), id), "Chat " + id);

  EXPECT_FALSE(DeleteChat(chats.path(), "20000101-000000", true).ok());
  ASSERT_TRUE(DeleteChat(chats.path(), id, true).ok());
  EXPECT_FALSE(FileExists(ChatPath(chats.path(), id)));
  EXPECT_FALSE(chats.Index().Has(id));
}

TEST(ChatList, DamagedFilesDoNotStopTheList) {
  ChatFolder chats;
  chats.Add("20261213-010000", "fine", {2026, 12, 13, 1, 0, 0});
  ASSERT_TRUE(WriteFileAtomic(ChatPath(chats.path(), "20261213-010100"), std::string(64, '\0')).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(chats.path(), "chats.index"), "{\"20261213-010000\": {\"pin\": tr").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(chats.path(), "notes.txt"), "not a chat").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(chats.path(), "a b.json"), "[]").ok());

  const Json rows = ListChats(chats.path(), "", 100, kNow);
  std::vector<std::string> names = chats.Names(rows);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"(no message)", "fine"}));
  // The damaged index was kept aside, and a sound one written in its place.
  EXPECT_TRUE(FileExists(JoinPath(chats.path(), "chats.index.damaged")));
  EXPECT_TRUE(chats.Index().IsObject());
}

TEST(ChatList, OnlyPlainIdentifiersNameChats) {
  for (const char* id : {"20261213-014500", "20261213-014500-2", "my_chat"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsChatId(id));
  }
  for (const char* id : {"", "../config", "..\\x", "a/b", "C:x", "a b", "x.json", "con\t1"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(IsChatId(id));
  }
}
