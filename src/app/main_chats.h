// TMainChats: the main window's chats. It keeps the current chat, opens,
// starts, saves, renames, pins, deletes, exports and imports chats for the
// page's messages ("new", "chats", "chatopen", "chatren", "chatpin",
// "chatdel", "chatexport", "chatfile") and for the page's load, and keeps the
// setting "chat" on the current one.
//
// Threads: main thread only. Loading a chat is refused by the session while a
// task runs; the page side refuses the messages that would load one first.
#pragma once

#include <functional>
#include <string>

#include "base/civil_time.h"

class TBrainSession;
class TMainWindowServices;
class TSettingsStore;

struct TChatsHooks {
  // A page call; made at the page's load too, before the page counts as ready.
  std::function<bool(const std::string& call)> runScript;
  std::function<void(const std::string& text)> showNote;
  // The local time (chat identifiers, the list's time labels).
  std::function<CivilTime()> now;
};

class TMainChats {
 public:
  TMainChats(std::string folder, TSettingsStore& settings, TMainWindowServices& window, TChatsHooks hooks);

  void SetSession(TBrainSession* session) { session_ = session; }

  // Opens the chat `id` when its file holds messages, else starts a new chat.
  void Open(const std::string& id);
  // Shows the session's conversation on the page as it is (while idle).
  void ShowCurrent();
  // One of the page's chat messages.
  void Message(const std::string& type, const std::string& text);
  // Writes the current chat when it changed (while no task runs).
  void SaveCurrent();

  const std::string& Current() const { return current_; }
  const std::string& Folder() const { return folder_; }

 private:
  void StartNew();
  void MakeCurrent(const std::string& id);
  void List(const std::string& text);
  void Delete(const std::string& text);
  void Export(const std::string& id);
  void Import();
  void Note(const std::string& text);

  const std::string folder_;
  TSettingsStore& settings_;
  TMainWindowServices& window_;
  TChatsHooks hooks_;
  TBrainSession* session_ = nullptr;
  std::string current_;
};
