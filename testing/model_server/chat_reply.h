// Builds the stand-in's chat-completions answers from a scripted reply: the plain
// JSON completion, the streamed events (prompt progress, content pieces, finish,
// usage, [DONE]) and error bodies, in the shapes the inference server uses.
// Pure functions; the server decides timing and writes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model_server/scenario.h"

// What the stand-in needs from a chat request body.
struct ChatRequestView {
  std::string model;           // "model" as sent (may be empty)
  bool stream = false;
  bool return_progress = false;
  bool include_usage = false;  // "stream_options": {"include_usage": true}
  std::string last_user_text;  // text of the last "user" message, parts joined with "\n"
  std::string request_text;    // every message's text in order, joined with "\n"
  int64_t prompt_tokens = 0;   // estimated from the bytes of every message text
};

Result<ChatRequestView> ReadChatRequest(const Json& body);

// {"error": {"code": status, "message": ..., "type": ...}}; `fields` may set or
// add members (message, type, ...); the type defaults by status.
Json ErrorBody(int status, const std::string& message, const Json& fields = {});

struct ReplyIdentity {
  std::string id;     // "chatcmpl-..."
  std::string model;  // name reported in the reply
  int64_t created = 0;
};

Json CompletionBody(const ScriptedReply& reply, const ChatRequestView& request, const ReplyIdentity& identity);

struct StreamEvent {
  std::string bytes;    // "data: ...\n\n"
  int pause_before_ms = 0;
};

struct StreamPlan {
  std::vector<StreamEvent> events;
  size_t cut_at = 0;  // events sent before the connection is dropped (events.size(): all)
};

StreamPlan PlanStream(const ScriptedReply& reply, const ChatRequestView& request, const ReplyIdentity& identity);

// Splits `text` into pieces of about `bytes` bytes without splitting a UTF-8 character.
std::vector<std::string> SplitUtf8(const std::string& text, size_t bytes);
