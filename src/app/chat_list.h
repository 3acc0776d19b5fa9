// The chat folder: chat identifiers and paths, the index of titles and pins
// (chats.index), the list the page shows, renaming, pinning, deleting and the
// name an exported chat is offered under (unit uChats).
//
// Threads: main thread (the chat files belong to it); the functions keep no
// state of their own.
#pragma once

#include <functional>
#include <string>

#include "base/civil_time.h"
#include "base/json.h"
#include "base/result.h"

// One row of the chat list.
struct TChatRow {
  std::string id;
  std::string name;
  CivilTime time;  // the chat file's modification time (local)
  bool pinned = false;
};

// "yyyymmdd-hhnnss" of the local time of creation; "-2", "-3", ... appended
// while a chat file of that name exists (the time is read again each attempt).
std::string NewChatId(const std::string& folder, const std::function<CivilTime()>& now);
std::string ChatPath(const std::string& folder, const std::string& id);

// The title a chat's messages give: its first user message without the time
// stamp, line breaks as spaces, trimmed, cut after 120 bytes with "…".
std::string AutoChatTitle(const Json& messages);
// "hh:nn" today, "Yesterday hh:nn", "3 Mar hh:nn" this year, else "3 Mar 2024".
std::string ChatTimeLabel(const CivilTime& time, const CivilTime& now);

// The rows matching `filter` (in titles and in the messages' text), pinned
// first, then newest first, as {"items": [...], "more": bool} with at most
// `limit` items. Caches automatic titles in the index.
Json ListChats(const std::string& folder, const std::string& filter, int limit, const CivilTime& now);

// The user's name for the chat, else its automatic title (empty when none).
std::string ChatTitle(const std::string& folder, const std::string& id);
// A title empty after trimming brings the automatic title back.
Status RenameChat(const std::string& folder, const std::string& id, const std::string& title);
Status TogglePin(const std::string& folder, const std::string& id);
// Permanently, or to the Recycle Bin; the index entry goes on success only.
Status DeleteChat(const std::string& folder, const std::string& id, bool permanently);
// The file name offered for an exported chat (without extension): the title
// made safe for a file name, or "Chat " + id when there is none.
std::string ChatExportName(const std::string& folder, const std::string& id);

// A chat identifier names a file of the chat folder: digits, '-' only. Every
// identifier that comes from the page is checked with it before it is used in
// a path.
bool IsChatId(const std::string& id);
