// Reading the session's history (a JSON array of chat messages) the way the
// conversation context needs it, and the renderings built from it: the SO-FAR
// section, the chat history of the intent step, what was said to the user and
// the last action. Pure functions of the history; task thread (and agent-cli).
#pragma once

#include <string>

#include "base/json.h"
#include "base/result.h"

// Reads a chat file: a JSON array of chat messages (objects with a "role").
// DATA items whose lifetime is over are left out. An error names the file.
Result<Json> ReadHistoryFile(const std::string& path);

// A message of the user: role "user", no "data" key, content "[time] text"
// (begins with "[" and does not end with "]").
bool IsUserTypedMessage(const Json& message);
// A DATA item: role "user" with a "data" key (its remaining lifetime in tasks).
bool IsDataItem(const Json& message);

// One assistant action as the history keeps it (the compact JSON of a
// normalised action). Fields are read as stored, without any repair.
struct THistoryAction {
  bool valid = false;  // the content is a JSON object
  std::string name;    // normalised; empty for a nameless object
  std::string target, text, value, reason;
  int x = -1, y = -1;
  Json path;  // the "path" array of a "mouse_path", null otherwise
};
THistoryAction ReadHistoryAction(const Json& message);

// SO-FAR without its heading: the user's messages and the actions taken, oldest
// first, with long runs of the same action summarised on top.
std::string RenderSoFar(const Json& history);

// The chat history of the intent step: "User: ", "You: " and "Screen: " lines,
// oldest first. Bounded as SO-FAR is: past 10240 bytes the older lines are left
// out; the lines from the newest message of the user on always stay.
std::string RenderChatHistory(const Json& history);

// The texts of the "chat" actions since the newest intent, oldest first,
// CRLF-joined, collected until they hold more than 2000 bytes.
std::string SaidSinceIntent(const Json& history);

// The JSON of the newest action that is not "note", "intent", "chat" or
// "talk", cut to 300 bytes; empty when there is none.
std::string LastActionText(const Json& history);

// The DATA and SO-FAR sections as a turn sends them (with their headings),
// empty when there is nothing to show.
inline constexpr const char* kDataHeading = "DATA (use only what fits):";
inline constexpr const char* kSoFarHeading = "SO-FAR (user's messages and your actions):\r\n";
std::string DataSection(const Json& history);
std::string SoFarSection(const Json& history);
