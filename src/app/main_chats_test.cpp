// The chats as the page drives them: a real page side and session over a
// scratch agent folder, the chat part wired as the window wires it.
#include "app/main_chats.h"

#include <gtest/gtest.h>

#include "app/chat_list.h"
#include "app/main_page_fixture.h"
#include "app/page_calls.h"

namespace {

constexpr CivilTime kNow{2026, 12, 13, 1, 45, 0};

class ChatsBench : public TPageBench {
 public:
  ChatsBench() {
    EXPECT_TRUE(MakeFolders(chatFolder).ok());
    OpenSession();
    TChatsHooks hooks;
    hooks.runScript = [this](const std::string& call) { return page.RunScript(call); };
    hooks.showNote = [this](const std::string& text) { page.ShowNote(text); };
    hooks.now = [this] { return now; };
    chats = std::make_unique<TMainChats>(chatFolder, store, window, std::move(hooks));
    chats->SetSession(session.get());
    TMainPageParts parts;
    parts.openStartChat = [this](const std::string& id) { chats->Open(id); };
    parts.chatMessage = [this](const std::string& type, const std::string& text) { chats->Message(type, text); };
    page.SetParts(std::move(parts));
    AgreeAndLoad();
  }
  // A turn of the user as the session records it, saved as at a task's end.
  void Say(const std::string& text) {
    Json message = Json::MakeObject();
    message["role"] = "user";
    message["content"] = "[2026-12-13 01:45] " + text;
    session->History().Push(std::move(message));
    session->SaveHistory();
  }
  std::string File(const std::string& id) { return ReadFileBytes(ChatPath(chatFolder, id)).value_or("(none)"); }
  std::vector<std::string> Chats() {
    std::vector<std::string> names;
    for (const FolderEntry& entry : ListFolder(chatFolder).value_or(std::vector<FolderEntry>{})) {
      names.push_back(entry.name);
    }
    return names;
  }

  // The rows of a showChats call, with the current chat it named.
  static Json ShownRows(const std::string& call, const std::string& current) {
    const std::string head = "showChats(";
    const std::string tail = ", \"" + current + "\");";
    if (!call.starts_with(head) || !call.ends_with(tail)) return Json();
    return Json::Parse(call.substr(head.size(), call.size() - head.size() - tail.size())).value_or(Json());
  }

  std::string chatFolder = JoinPath(agentFolder, "chat");
  CivilTime now = kNow;
  std::unique_ptr<TMainChats> chats;
};

}  // namespace

TEST(MainChats, ChatsAreSavedReopenedAndStartedAfresh) {
  ChatsBench bench;
  // The page's load found no chat "last": a new one, with no file yet.
  const std::string first = bench.chats->Current();
  EXPECT_EQ(first, "20261213-014500");
  EXPECT_EQ(bench.SavedSettings()["chat"].AsString(), first);
  EXPECT_TRUE(bench.Chats().empty());

  bench.Say("Open Notepad");
  EXPECT_EQ(bench.File(first), R"([{"role":"user","content":"[2026-12-13 01:45] Open Notepad"}])");

  bench.host.Take();
  bench.Post("new");
  const std::string second = bench.chats->Current();
  EXPECT_EQ(second, "20261213-014500-2");
  EXPECT_TRUE(bench.session->History().empty());
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{LoadEmptyChatCall(), FocusInputCall()}));
  bench.Say("Second chat");

  bench.Post("chatopen", first);
  EXPECT_EQ(bench.chats->Current(), first);
  EXPECT_EQ(bench.session->History().size(), 1u);
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{LoadChatCall(Json::Parse(bench.File(first)).value())}));
  EXPECT_EQ(bench.SavedSettings()["chat"].AsString(), first);
  // Saving again without a change does not write the file.
  ASSERT_TRUE(WriteFileAtomic(ChatPath(bench.chatFolder, first), "[\"marker\"]").ok());
  bench.session->SaveHistory();
  EXPECT_EQ(bench.File(first), "[\"marker\"]");

  // An identifier from the page that names no chat file starts a new chat.
  for (const char* id : {"../config", "20000101-000000"}) {
    SCOPED_TRACE(id);
    bench.Post("chatopen", id);
    EXPECT_NE(bench.chats->Current(), id);
    EXPECT_TRUE(bench.session->History().empty());
  }
}

TEST(MainChats, TheListRenamePinAndDelete) {
  ChatsBench bench;
  const std::string first = bench.chats->Current();
  bench.Say("Invoice for March");
  bench.Post("new");
  const std::string second = bench.chats->Current();
  bench.Say("Weather");
  bench.host.Take();

  bench.Post("chats", "x\tinvoice");  // a count that is no number: 100
  auto calls = bench.host.Take();
  ASSERT_EQ(calls.size(), 1u);
  Json rows = ChatsBench::ShownRows(calls[0], second);
  ASSERT_EQ(rows["items"].size(), 1u) << calls[0];
  EXPECT_EQ(rows["items"].At(0)["id"].AsString(), first);
  EXPECT_EQ(rows["items"].At(0)["name"].AsString(), "Invoice for March");
  EXPECT_FALSE(rows["items"].At(0)["time"].AsString().empty());
  EXPECT_FALSE(rows["more"].AsBool(true));

  bench.Post("chatren", first + "\tMarch bills");
  bench.Post("chatpin", first);
  bench.Post("chats", "1");
  calls = bench.host.Take();
  ASSERT_EQ(calls.size(), 1u);
  rows = ChatsBench::ShownRows(calls[0], second);
  ASSERT_EQ(rows["items"].size(), 1u) << calls[0];
  EXPECT_EQ(rows["items"].At(0)["name"].AsString(), "March bills");
  EXPECT_TRUE(rows["items"].At(0)["pin"].AsBool());
  EXPECT_TRUE(rows["more"].AsBool());

  // Deleting the current chat clears it and starts a new one.
  bench.now.minute += 1;
  bench.Post("chatdel", second + "\t1");
  EXPECT_FALSE(FileExists(ChatPath(bench.chatFolder, second)));
  EXPECT_NE(bench.chats->Current(), second);
  EXPECT_TRUE(bench.session->History().empty());
  bench.session->SaveHistory();
  EXPECT_FALSE(FileExists(ChatPath(bench.chatFolder, second)));

  // A chat with no file cannot be deleted: the user is told.
  bench.host.Take();
  bench.Post("chatdel", "20000101-000000\t1");
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{NoteCall("Could not delete that chat.")}));
}

TEST(MainChats, ExportAndImport) {
  ChatsBench bench;
  const std::string first = bench.chats->Current();
  bench.Say("Plan: the trip?");
  const std::string exported = JoinPath(bench.scratch(), "out");
  bench.window.saveAnswer = exported;
  bench.Post("chatexport", first);
  EXPECT_EQ(bench.window.events.back(), "save dialog Plan- the trip-.json Chat files|*.json|All files|*.* json");
  EXPECT_EQ(ReadFileBytes(exported + ".json").value_or(""), bench.File(first));

  // A hostile import changes nothing: no file, the same chat, its history.
  const std::string hostile = JoinPath(bench.scratch(), "hostile.json");
  ASSERT_TRUE(WriteFileAtomic(hostile, R"([{"role":"media","content":"\\\\evil\\share\\x.png"}])").ok());
  bench.window.openAnswer = hostile;
  const auto before = bench.Chats();
  bench.host.Take();
  bench.Post("chatfile");
  EXPECT_EQ(bench.Chats(), before);
  EXPECT_EQ(bench.chats->Current(), first);
  EXPECT_EQ(bench.session->History().size(), 1u);
  const auto notes = bench.host.Take();
  ASSERT_GE(notes.size(), 1u);
  EXPECT_EQ(notes[0], NoteCall("That is not a chat file, so the current chat was kept."));

  // The exported chat comes back as a new chat.
  bench.window.openAnswer = exported + ".json";
  bench.Post("chatfile");
  const std::string imported = bench.chats->Current();
  EXPECT_NE(imported, first);
  EXPECT_EQ(bench.File(imported), bench.File(first));
  EXPECT_EQ(bench.SavedSettings()["chat"].AsString(), imported);
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{LoadChatCall(Json::Parse(bench.File(first)).value())}));
}

TEST(MainChats, ADamagedChatIsSetAsideWhenOpened) {
  ChatsBench bench;
  const std::string id = "20261201-100000";
  ASSERT_TRUE(WriteFileAtomic(ChatPath(bench.chatFolder, id), std::string(100, '\0')).ok());
  bench.host.Take();
  bench.Post("chatopen", id);
  EXPECT_NE(bench.chats->Current(), id);
  EXPECT_EQ(ReadFileBytes(ChatPath(bench.chatFolder, id) + ".damaged").value_or(""), std::string(100, '\0'));
  EXPECT_FALSE(FileExists(ChatPath(bench.chatFolder, id)));
  const auto calls = bench.host.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], NoteCall("That chat file is damaged. It was set aside, and a new chat was started."));
}
