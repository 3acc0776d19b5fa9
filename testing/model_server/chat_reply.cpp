#include "model_server/chat_reply.h"

#include <algorithm>

namespace {

int64_t EstimateTokens(size_t bytes) { return static_cast<int64_t>((bytes + 3) / 4); }

// The text of a message's content: a string, or the "text" parts of an array.
std::string ContentText(const Json& content) {
  if (content.IsString()) return content.StringRef();
  std::string text;
  if (!content.IsArray()) return text;
  for (const Json& part : content.GetItems()) {
    if (part["type"].AsString() != "text") continue;
    if (!text.empty()) text += '\n';
    text += part["text"].AsString();
  }
  return text;
}

// Pictures count as a fixed number of prompt tokens, as a vision model's would.
size_t PictureCount(const Json& content) {
  size_t count = 0;
  if (!content.IsArray()) return count;
  for (const Json& part : content.GetItems()) {
    if (part["type"].AsString() == "image_url") ++count;
  }
  return count;
}

std::string DefaultErrorType(int status) {
  switch (status) {
    case 400: return "invalid_request_error";
    case 401: return "authentication_error";
    case 403: return "permission_error";
    case 404: return "not_found_error";
    case 501: return "not_supported_error";
    case 503: return "unavailable_error";
    default: return "server_error";
  }
}

// A scripted prompt size wins over the estimate, so progress and usage agree.
int64_t PromptTokens(const ScriptedReply& reply, const ChatRequestView& request) {
  return reply.progress.total >= 0 ? reply.progress.total : request.prompt_tokens;
}

int64_t CachedTokens(const ScriptedReply& reply, const ChatRequestView& request) {
  return std::min(reply.progress.cache, PromptTokens(reply, request));
}

int64_t CompletionTokens(const ScriptedReply& reply) {
  return std::max<int64_t>(1, EstimateTokens(reply.content.size() + reply.reasoning_content.size()));
}

Json Usage(const ScriptedReply& reply, const ChatRequestView& request) {
  if (!reply.usage.IsNull()) return reply.usage;
  const int64_t completion = CompletionTokens(reply);
  Json usage = Json::MakeObject();
  usage["completion_tokens"] = completion;
  usage["prompt_tokens"] = PromptTokens(reply, request);
  usage["total_tokens"] = PromptTokens(reply, request) + completion;
  usage["prompt_tokens_details"]["cached_tokens"] = CachedTokens(reply, request);
  return usage;
}

Json Timings(const ScriptedReply& reply, const ChatRequestView& request) {
  if (!reply.timings.IsNull()) return reply.timings;
  const int64_t cache = CachedTokens(reply, request);
  const int64_t prompt_n = std::max<int64_t>(1, PromptTokens(reply, request) - cache);
  const double prompt_ms = std::max(1.0, static_cast<double>(reply.progress.batches) * reply.progress.batch_ms);
  const int64_t predicted_n = CompletionTokens(reply);
  const double predicted_ms = 20.0 * static_cast<double>(predicted_n);
  Json timings = Json::MakeObject();
  timings["cache_n"] = cache;
  timings["prompt_n"] = prompt_n;
  timings["prompt_ms"] = prompt_ms;
  timings["prompt_per_token_ms"] = prompt_ms / static_cast<double>(prompt_n);
  timings["prompt_per_second"] = 1000.0 * static_cast<double>(prompt_n) / prompt_ms;
  timings["predicted_n"] = predicted_n;
  timings["predicted_ms"] = predicted_ms;
  timings["predicted_per_token_ms"] = 20.0;
  timings["predicted_per_second"] = 50.0;
  return timings;
}

Json Chunk(const ReplyIdentity& identity) {
  Json chunk = Json::MakeObject();
  chunk["choices"] = Json::MakeArray();
  chunk["created"] = identity.created;
  chunk["id"] = identity.id;
  chunk["model"] = identity.model;
  chunk["system_fingerprint"] = "standin";
  chunk["object"] = "chat.completion.chunk";
  return chunk;
}

Json Choice(Json delta, Json finish_reason) {
  Json choice = Json::MakeObject();
  choice["finish_reason"] = std::move(finish_reason);
  choice["index"] = 0;
  choice["delta"] = std::move(delta);
  return choice;
}

std::string DataLine(const Json& payload) { return "data: " + payload.Dump() + "\n\n"; }

}  // namespace

Result<ChatRequestView> ReadChatRequest(const Json& body) {
  if (!body.IsObject()) return MakeError("the request body is not a JSON object");
  const Json& messages = body["messages"];
  if (!messages.IsArray() || messages.empty()) return MakeError("\"messages\" must be a non-empty array");
  ChatRequestView view;
  view.model = body["model"].AsString();
  view.stream = body["stream"].AsBool();
  view.return_progress = body["return_progress"].AsBool();
  view.include_usage = body["stream_options"]["include_usage"].AsBool();
  size_t text_bytes = 0;
  size_t pictures = 0;
  for (const Json& message : messages.GetItems()) {
    if (!message.IsObject() || !message["role"].IsString()) {
      return MakeError("every message needs a \"role\"");
    }
    const std::string text = ContentText(message["content"]);
    text_bytes += text.size();
    pictures += PictureCount(message["content"]);
    if (message["role"].StringRef() == "user") view.last_user_text = text;
    if (!view.request_text.empty()) view.request_text += "\n";
    view.request_text += text;
  }
  view.prompt_tokens = std::max<int64_t>(1, EstimateTokens(text_bytes) + static_cast<int64_t>(pictures) * 256);
  return view;
}

Json ErrorBody(int status, const std::string& message, const Json& fields) {
  Json error = Json::MakeObject();
  error["code"] = status;
  error["message"] = message;
  error["type"] = DefaultErrorType(status);
  if (fields.IsObject()) {
    for (const auto& [key, value] : fields.GetMembers()) error[key] = value;
  }
  Json body = Json::MakeObject();
  body["error"] = std::move(error);
  return body;
}

Json CompletionBody(const ScriptedReply& reply, const ChatRequestView& request, const ReplyIdentity& identity) {
  Json message = Json::MakeObject();
  message["role"] = "assistant";
  message["content"] = reply.content;
  if (!reply.reasoning_content.empty()) message["reasoning_content"] = reply.reasoning_content;
  Json choice = Json::MakeObject();
  choice["finish_reason"] = reply.finish_reason;
  choice["index"] = 0;
  choice["message"] = std::move(message);

  Json body = Json::MakeObject();
  body["choices"] = Json::MakeArray({std::move(choice)});
  body["created"] = identity.created;
  body["model"] = identity.model;
  body["system_fingerprint"] = "standin";
  body["object"] = "chat.completion";
  body["usage"] = Usage(reply, request);
  body["id"] = identity.id;
  body["timings"] = Timings(reply, request);
  return body;
}

StreamPlan PlanStream(const ScriptedReply& reply, const ChatRequestView& request, const ReplyIdentity& identity) {
  StreamPlan plan;
  auto add = [&](const Json& payload, int pause_ms) { plan.events.push_back({DataLine(payload), pause_ms}); };

  if (request.return_progress) {
    const ScriptedProgress& progress = reply.progress;
    const int64_t total = PromptTokens(reply, request);
    const int64_t cache = CachedTokens(reply, request);
    for (int i = 1; i <= progress.batches; ++i) {
      Json chunk = Chunk(identity);
      chunk["choices"].Push(Choice(Json::MakeObject(), nullptr));
      Json& report = chunk["prompt_progress"];
      report["total"] = total;
      report["cache"] = cache;
      report["processed"] = cache + (total - cache) * i / progress.batches;
      report["time_ms"] = static_cast<int64_t>(i) * progress.batch_ms;
      add(chunk, i == 1 ? 0 : progress.sleep_ms);
    }
  }

  Json role = Json::MakeObject();
  role["role"] = "assistant";
  role["content"] = nullptr;
  Json first = Chunk(identity);
  first["choices"].Push(Choice(std::move(role), nullptr));
  add(first, 0);

  const size_t first_piece = plan.events.size();
  bool first_delta = true;
  for (const char* field : {"reasoning_content", "content"}) {
    const std::string& text = std::string_view(field) == "content" ? reply.content : reply.reasoning_content;
    for (std::string& piece : SplitUtf8(text, static_cast<size_t>(reply.chunk_bytes))) {
      Json delta = Json::MakeObject();
      delta[field] = std::move(piece);
      Json chunk = Chunk(identity);
      chunk["choices"].Push(Choice(std::move(delta), nullptr));
      add(chunk, first_delta ? 0 : reply.chunk_delay_ms);
      first_delta = false;
    }
  }
  const size_t pieces = plan.events.size() - first_piece;

  Json last = Chunk(identity);
  last["choices"].Push(Choice(Json::MakeObject(), reply.finish_reason));
  last["timings"] = Timings(reply, request);
  add(last, 0);
  if (request.include_usage) {
    Json usage = Chunk(identity);
    usage["usage"] = Usage(reply, request);
    usage["timings"] = Timings(reply, request);
    add(usage, 0);
  }
  plan.events.push_back({"data: [DONE]\n\n", 0});

  plan.cut_at = plan.events.size();
  if (reply.cut == ReplyCut::AfterHeaders) plan.cut_at = 0;
  if (reply.cut == ReplyCut::MidReply) plan.cut_at = first_piece + pieces / 2;
  return plan;
}

std::vector<std::string> SplitUtf8(const std::string& text, size_t bytes) {
  std::vector<std::string> pieces;
  bytes = std::max<size_t>(bytes, 1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = std::min(text.size(), pos + bytes);
    // Continuation bytes (10xxxxxx) belong to the character already started.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}
