#include "model_server/model_server.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "model_server/chat_reply.h"
#include "model_server/hashed_embedding.h"
#include "model_server/standin_file.h"

namespace {

constexpr std::string_view kJson = "application/json; charset=utf-8";

bool IsOneOf(std::string_view path, std::initializer_list<std::string_view> paths) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

void SendJson(HttpResponseWriter& writer, int status, const Json& body) { writer.Send(status, kJson, body.Dump()); }

void SendError(HttpResponseWriter& writer, int status, const std::string& message) {
  SendJson(writer, status, ErrorBody(status, message));
}

// Breaks the exchange off: the status line and headers announce `whole` bytes,
// `sent` follow, and returning leaves the body short, so our server closes the
// connection and the client sees a broken reply. (The server answers every
// handler that returns, so a close without any byte only happens when the
// program itself ends.)
void CutShort(HttpResponseWriter& writer, std::string_view content_type, size_t whole, std::string_view sent) {
  writer.Begin(200, {{"Content-Type", std::string(content_type)}, {"Content-Length", std::to_string(whole)}});
  writer.Write(sent);
  writer.CloseAfter();
}

void Drop(HttpResponseWriter& writer) { CutShort(writer, kJson, 1, {}); }

}  // namespace

ModelServerStandin::ModelServerStandin(StandinOptions options, Scenario scenario, StandinHooks hooks)
    : options_(std::move(options)), scenario_(std::move(scenario)), hooks_(std::move(hooks)) {}

ModelServerStandin::~ModelServerStandin() { Stop(); }

std::optional<int> ModelServerStandin::ExitCode() const {
  const int code = exit_code_.load();
  return code < 0 ? std::nullopt : std::optional<int>(code);
}

Result<int> ModelServerStandin::Start() {
  started_ = std::chrono::steady_clock::now();
  auto port = http_.Start(options_.port, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
    Handle(request, writer);
  });
  if (!port.ok()) return MakeError("model-server stand-in: " + port.error());
  {
    // Requests may already be arriving on connection threads.
    std::lock_guard lock(mutex_);
    port_ = *port;
    record_path_ = options_.record_path;
    if (const size_t at = record_path_.find("{port}"); at != std::string::npos) {
      record_path_.replace(at, 6, std::to_string(port_));
    }
  }
  if (options_.host != "127.0.0.1" && !EqualsIgnoreCase(options_.host, "localhost")) {
    WriteLine(true, "standin: serving 127.0.0.1 only (asked for " + options_.host + ")");
  }
  WriteLine(true, "main: HTTP server is listening, hostname: 127.0.0.1, port: " + std::to_string(port_) +
                      ", http threads: 4");
  WriteLine(true, "main: loading model");
  WriteLine(true, "srv    load_model: loading model '" + options_.model + "'");
  startup_ = std::thread([this] { RunStartup(); });
  return port_;
}

void ModelServerStandin::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (startup_.joinable()) startup_.join();
  http_.Stop();
}

// Writes the scenario's lines at their times, then either exits (a crash while
// loading) or marks the model loaded. Lines come first, so everything a test
// looks for is written before /health answers 200.
void ModelServerStandin::RunStartup() {
  for (const StandinLogLine& line : scenario_.startup_log) {
    const bool exit_first = scenario_.exit && scenario_.exit->at_ms < line.at_ms;
    if (exit_first) break;
    if (!PauseUntil(started_ + std::chrono::milliseconds(line.at_ms))) return;
    WriteLine(line.to_stderr, line.text);
  }
  if (scenario_.exit && scenario_.exit->at_ms <= scenario_.loading_ms) {
    if (!PauseUntil(started_ + std::chrono::milliseconds(scenario_.exit->at_ms))) return;
    RequestExit(scenario_.exit->code);
    return;
  }
  if (!PauseUntil(started_ + std::chrono::milliseconds(scenario_.loading_ms))) return;
  WriteLine(true, "main: model loaded");
  WriteLine(true, "main: server is listening on http://127.0.0.1:" + std::to_string(port_) + " - starting the main loop");
  loaded_ = true;
  if (scenario_.exit) {
    if (!PauseUntil(started_ + std::chrono::milliseconds(scenario_.exit->at_ms))) return;
    RequestExit(scenario_.exit->code);
  }
}

bool ModelServerStandin::Pause(int ms) {
  return PauseUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool ModelServerStandin::PauseUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, when, [this] { return stopping_; });
  return !stopping_;
}

void ModelServerStandin::WriteLine(bool to_stderr, std::string_view line) {
  if (!hooks_.write_line) return;
  std::lock_guard lock(log_mutex_);
  hooks_.write_line(to_stderr, line);
}

void ModelServerStandin::RequestExit(int code) {
  int none = -1;
  if (!exit_code_.compare_exchange_strong(none, code)) return;
  if (hooks_.exit) hooks_.exit(code);
}

bool ModelServerStandin::KeyAccepted(const HttpServerRequest& request) const {
  if (options_.api_key.empty()) return true;
  return request.Header("Authorization") == "Bearer " + options_.api_key ||
         request.Header("X-Api-Key") == options_.api_key;
}

void ModelServerStandin::Record(const HttpServerRequest& request, int64_t seq) {
  std::string path;
  int port = 0;
  {
    std::lock_guard lock(mutex_);
    path = record_path_;
    port = port_;
  }
  if (path.empty()) return;
  Json entry = Json::MakeObject();
  entry["seq"] = seq;
  entry["time_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
                         .count();
  entry["port"] = port;
  entry["model"] = options_.ModelName();
  entry["method"] = request.method;
  entry["path"] = request.path;
  if (!request.query.empty()) entry["query"] = request.query;
  Json headers = Json::MakeObject();
  for (const auto& [name, value] : request.headers) {
    // Keys never land in a file: only whether one was sent.
    const bool secret = EqualsIgnoreCase(name, "Authorization") || EqualsIgnoreCase(name, "X-Api-Key");
    headers[name] = secret ? std::string("(hidden)") : value;
  }
  entry["headers"] = std::move(headers);
  if (!request.body.empty()) {
    auto body = Json::Parse(request.body);
    if (body.ok()) {
      entry["body"] = std::move(*body);
    } else {
      entry["body_text"] = request.body;
    }
  }
  std::lock_guard lock(record_mutex_);
  Status written = AppendLine(path, entry.Dump());
  if (!written.ok() && !record_failed_) {
    record_failed_ = true;  // say it once, not on every health poll
    WriteLine(true, "standin: recording failed: " + written.error());
  }
}

void ModelServerStandin::Handle(const HttpServerRequest& request, HttpResponseWriter& writer) {
  int64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    seq = ++request_count_;
  }
  Record(request, seq);
  if (exit_code_.load() >= 0) return Drop(writer);  // the "process" has ended

  std::string path = request.path;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!loaded_) return SendError(writer, 503, "Loading model");
  const bool is_public = IsOneOf(path, {"/health", "/v1/health", "/models", "/v1/models"});
  if (!is_public && !KeyAccepted(request)) return SendError(writer, 401, "Invalid API Key");

  if (request.method == "GET" && IsOneOf(path, {"/health", "/v1/health"})) {
    writer.Send(200, kJson, R"({"status":"ok"})");
    return;
  }
  if (request.method == "GET" && IsOneOf(path, {"/models", "/v1/models"})) return HandleModels(writer);
  if (request.method == "POST" && IsOneOf(path, {"/chat/completions", "/v1/chat/completions"})) {
    return HandleChat(request, writer, seq);
  }
  if (request.method == "POST" && IsOneOf(path, {"/embeddings", "/v1/embeddings"})) {
    return HandleEmbeddings(request, writer);
  }
  SendError(writer, 404, "File Not Found");
}

void ModelServerStandin::HandleModels(HttpResponseWriter& writer) {
  Json model = Json::MakeObject();
  model["id"] = options_.ModelName();
  model["object"] = "model";
  model["created"] = static_cast<int64_t>(std::time(nullptr));
  model["owned_by"] = "llamacpp";
  Json body = Json::MakeObject();
  body["object"] = "list";
  body["data"] = Json::MakeArray({std::move(model)});
  SendJson(writer, 200, body);
}

const ScriptedReply& ModelServerStandin::PickReply(const ChatRequestView& chat) {
  for (const ReplyRule& rule : scenario_.rules) {
    if (rule.Matches(rule.whole_request ? chat.request_text : chat.last_user_text)) return rule.reply;
  }
  std::lock_guard lock(mutex_);
  if (next_reply_ < scenario_.replies.size()) return scenario_.replies[next_reply_++];
  return scenario_.default_reply;
}

void ModelServerStandin::HandleChat(const HttpServerRequest& request, HttpResponseWriter& writer, int64_t seq) {
  if (options_.embeddings) {
    return SendError(writer, 501, "This server does not support completions. Start it without `--embeddings`");
  }
  auto body = Json::Parse(request.body);
  if (!body.ok()) return SendError(writer, 400, "invalid JSON in the request body: " + body.error());
  auto chat = ReadChatRequest(*body);
  if (!chat.ok()) return SendError(writer, 400, chat.error());

  const ScriptedReply& reply = PickReply(*chat);
  for (const std::string& line : reply.log) WriteLine(true, line);
  if (reply.exit_code) {
    RequestExit(*reply.exit_code);
    return Drop(writer);
  }
  if (!Pause(reply.delay_ms) || reply.cut == ReplyCut::AfterHeaders) return Drop(writer);
  if (reply.raw_body) {
    writer.Send(reply.status, "text/plain; charset=utf-8", *reply.raw_body);
    return;
  }
  if (reply.status >= 400) {
    return SendJson(writer, reply.status, ErrorBody(reply.status, "scripted error", reply.error));
  }

  ReplyIdentity identity;
  identity.id = "chatcmpl-standin-" + std::to_string(seq);
  identity.model = chat->model.empty() ? options_.ModelName() : chat->model;
  identity.created = static_cast<int64_t>(std::time(nullptr));

  if (!chat->stream) {
    const std::string text = CompletionBody(reply, *chat, identity).Dump();
    if (reply.cut != ReplyCut::MidReply) {
      writer.Send(200, kJson, text);
      return;
    }
    return CutShort(writer, kJson, text.size(), std::string_view(text).substr(0, text.size() / 2));
  }

  const StreamPlan plan = PlanStream(reply, *chat, identity);
  HttpHeaders headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  if (plan.cut_at < plan.events.size()) {
    // A stream that will be cut announces its whole length instead of chunks,
    // so stopping early leaves it visibly short.
    size_t whole = 0;
    for (const StreamEvent& event : plan.events) whole += event.bytes.size();
    headers.emplace_back("Content-Length", std::to_string(whole));
  }
  writer.Begin(200, headers);
  for (size_t i = 0; i < plan.cut_at; ++i) {
    if (!Pause(plan.events[i].pause_before_ms)) return writer.CloseAfter();
    if (!writer.Write(plan.events[i].bytes)) return;  // the client went away
  }
  if (plan.cut_at < plan.events.size() || writer.Closed()) return writer.CloseAfter();
  writer.End();
}

void ModelServerStandin::HandleEmbeddings(const HttpServerRequest& request, HttpResponseWriter& writer) {
  if (!options_.embeddings) {
    return SendError(writer, 501, "This server does not support embeddings. Start it with `--embeddings`");
  }
  auto body = Json::Parse(request.body);
  if (!body.ok()) return SendError(writer, 400, "invalid JSON in the request body: " + body.error());
  std::vector<std::string> inputs;
  const Json& input = (*body)["input"];
  if (input.IsString()) {
    inputs.push_back(input.StringRef());
  } else if (input.IsArray() && !input.empty()) {
    for (const Json& item : input.GetItems()) {
      if (!item.IsString()) return SendError(writer, 400, "\"input\" must be a string or an array of strings");
      inputs.push_back(item.StringRef());
    }
  } else {
    return SendError(writer, 400, "\"input\" must be a string or an array of strings");
  }

  const EmbeddingScript& script = scenario_.embeddings;
  if (!Pause(script.delay_ms)) return Drop(writer);
  if (script.status != 200) return SendError(writer, script.status, "scripted error");

  Json data = Json::MakeArray();
  int64_t tokens = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const bool zero = !script.zero_when_contains.empty() &&
                      inputs[i].find(script.zero_when_contains) != std::string::npos;
    const std::vector<float> vector =
        zero ? std::vector<float>(static_cast<size_t>(script.dims), 0.0f) : HashedEmbedding(inputs[i], script.dims);
    Json numbers = Json::MakeArray();
    numbers.GetItems().reserve(vector.size());
    for (float v : vector) numbers.Push(static_cast<double>(v));
    Json item = Json::MakeObject();
    item["embedding"] = std::move(numbers);
    item["index"] = static_cast<int64_t>(i);
    item["object"] = "embedding";
    data.Push(std::move(item));
    tokens += static_cast<int64_t>((inputs[i].size() + 3) / 4);
  }
  Json reply = Json::MakeObject();
  reply["model"] = (*body)["model"].AsString(options_.ModelName());
  reply["object"] = "list";
  reply["usage"]["prompt_tokens"] = tokens;
  reply["usage"]["total_tokens"] = tokens;
  reply["data"] = std::move(data);
  SendJson(writer, 200, reply);
}
