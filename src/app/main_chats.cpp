#include "app/main_chats.h"

#include <charconv>

#include "agent/brain_session.h"
#include "app/chat_import.h"
#include "app/chat_list.h"
#include "app/main_page.h"
#include "app/page_calls.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace {

constexpr const char* kDeleteFailedNote = "Could not delete that chat.";
constexpr const char* kExportFailedNote = "Could not export the chat there.";
constexpr const char* kNotAChatNote = "That is not a chat file, so the current chat was kept.";
constexpr const char* kSetAsideNote = "That chat file is damaged. It was set aside, and a new chat was started.";
constexpr const char* kChatFilter = "Chat files|*.json|All files|*.*";
constexpr int kDefaultListLimit = 100;

// "a TAB b" -> (a, b); without a TAB the whole text is the first part.
std::pair<std::string, std::string> SplitTab(const std::string& text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return {text, {}};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

// The session's history as the page shows a chat: without "system" messages.
Json ShownMessages(const Json& history) {
  Json shown = Json::MakeArray();
  for (const Json& message : history.GetItems()) {
    if (message["role"].AsString() != "system") shown.Push(message);
  }
  return shown;
}

}  // namespace

TMainChats::TMainChats(std::string folder, TSettingsStore& settings, TMainWindowServices& window, TChatsHooks hooks)
    : folder_(std::move(folder)), settings_(settings), window_(window), hooks_(std::move(hooks)) {}

void TMainChats::Note(const std::string& text) {
  if (hooks_.showNote) hooks_.showNote(text);
}

void TMainChats::SaveCurrent() {
  if (session_ && !session_->Busy()) session_->SaveHistory();
}

void TMainChats::Open(const std::string& id) {
  SaveCurrent();
  if (!session_ || session_->Busy()) return;
  const std::string path = IsChatId(id) ? ChatPath(folder_, id) : std::string();
  if (path.empty() || !FileExists(path)) {
    StartNew();
    return;
  }
  // A file that is there but is no chat is kept aside for the user, never
  // overwritten: the new chat gets a name of its own.
  auto text = ReadFileBytes(path);
  auto parsed = text.ok() ? Json::Parse(*text) : Result<Json>(MakeError(text.error()));
  if (text.ok() && (!parsed.ok() || !parsed->IsArray())) {
    const std::string aside = path + ".damaged";
    if (Status moved = MoveFileReplacing(path, aside); moved) {
      LogWarning("The chat file " + path + " is damaged; it was set aside as " + aside);
      Note(kSetAsideNote);
    }
    StartNew();
    return;
  }
  session_->SetChatFile(path);
  if (Status loaded = session_->LoadHistory(path); !loaded || session_->History().empty()) {
    if (!loaded) LogWarning(loaded.error());
    StartNew();
    return;
  }
  MakeCurrent(id);
  hooks_.runScript(LoadChatCall(ShownMessages(session_->History())));
}

void TMainChats::ShowCurrent() {
  if (!session_ || session_->Busy()) return;
  hooks_.runScript(session_->History().empty() ? LoadEmptyChatCall() : LoadChatCall(ShownMessages(session_->History())));
}

void TMainChats::StartNew() {
  const std::string id = NewChatId(folder_, hooks_.now);
  if (session_) {
    session_->ClearConversation();
    session_->SetChatFile(ChatPath(folder_, id));
  }
  MakeCurrent(id);
  hooks_.runScript(LoadEmptyChatCall());
}

void TMainChats::MakeCurrent(const std::string& id) {
  current_ = id;
  if (Status saved = settings_.Set("chat", Json(id)); !saved) {
    LogWarning("The current chat could not be remembered: " + saved.error());
  }
}

void TMainChats::Message(const std::string& type, const std::string& text) {
  if (type == "new") {
    Open("");
    hooks_.runScript(FocusInputCall());
  } else if (type == "chats") {
    List(text);
  } else if (type == "chatopen") {
    Open(text);
  } else if (type == "chatren") {
    const auto [id, title] = SplitTab(text);
    if (!IsChatId(id)) return;
    if (Status renamed = RenameChat(folder_, id, title); !renamed) LogWarning("Renaming a chat failed: " + renamed.error());
  } else if (type == "chatpin") {
    if (!IsChatId(text)) return;
    if (Status pinned = TogglePin(folder_, text); !pinned) LogWarning("Pinning a chat failed: " + pinned.error());
  } else if (type == "chatdel") {
    Delete(text);
  } else if (type == "chatexport") {
    Export(text);
  } else if (type == "chatfile") {
    Import();
  }
}

void TMainChats::List(const std::string& text) {
  const auto [count, filter] = SplitTab(text);
  const std::string digits = Trim(count);
  int limit = kDefaultListLimit;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
  if (error != std::errc() || end != digits.data() + digits.size() || limit < 0) limit = kDefaultListLimit;
  const Json rows = ListChats(folder_, filter, limit, hooks_.now());
  hooks_.runScript(ShowChatsCall(rows, current_));
}

void TMainChats::Delete(const std::string& text) {
  const auto [id, flag] = SplitTab(text);
  if (!IsChatId(id)) return;
  const bool isCurrent = id == current_;
  if (isCurrent && session_) {
    // Nothing may write the file again while it goes.
    session_->SetChatFile("");
    session_->ClearConversation();
  }
  if (Status deleted = DeleteChat(folder_, id, flag == "1"); !deleted) {
    LogWarning("Deleting a chat failed: " + deleted.error());
    Note(kDeleteFailedNote);
    if (isCurrent) Open(id);  // the conversation comes back from its file
    return;
  }
  if (isCurrent) StartNew();
}

void TMainChats::Export(const std::string& id) {
  if (!IsChatId(id)) return;
  if (id == current_) SaveCurrent();
  const std::string source = ChatPath(folder_, id);
  const std::string target = window_.SaveFileDialog(ChatExportName(folder_, id) + ".json", kChatFilter, "json");
  if (target.empty()) return;
  std::string path = target;
  if (!AsciiLower(path).ends_with(".json")) path += ".json";
  auto bytes = ReadFileBytes(source);
  const Status written = bytes.ok() ? WriteFileAtomic(path, *bytes) : Status(MakeError(bytes.error()));
  if (!written) {
    LogWarning("Exporting a chat failed: " + written.error());
    Note(kExportFailedNote);
  }
}

void TMainChats::Import() {
  const std::string path = window_.OpenFileDialog(kChatFilter, "json");
  if (path.empty()) return;
  SaveCurrent();
  if (!session_ || session_->Busy()) return;
  auto text = ReadFileBytes(path, kImportMaxFileBytes);
  auto messages = text.ok() ? NormaliseImportedChat(*text) : Result<Json>(MakeError("The file could not be read."));
  if (!messages.ok()) {
    LogWarning("The chat " + path + " was not imported: " + messages.error());
    Note(kNotAChatNote);
    Note(messages.error());
    return;
  }
  const std::string id = NewChatId(folder_, hooks_.now);
  const std::string chatPath = ChatPath(folder_, id);
  if (Status written = WriteFileAtomic(chatPath, messages->Dump()); !written) {
    LogWarning("The imported chat could not be written: " + written.error());
    Note(kNotAChatNote);
    return;
  }
  session_->SetChatFile(chatPath);
  if (Status loaded = session_->LoadHistory(chatPath); !loaded) {
    // The session's conversation is unchanged: the current chat stays.
    LogWarning(loaded.error());
    (void)RemoveFile(chatPath);
    session_->SetChatFile(ChatPath(folder_, current_));
    Note(kNotAChatNote);
    return;
  }
  MakeCurrent(id);
  hooks_.runScript(LoadChatCall(ShownMessages(session_->History())));
}
