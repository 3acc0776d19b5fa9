// The stand-in served in-process on loopback, spoken to with our HTTP client.
#include "model_server/model_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "base/http_client.h"
#include "model_server/test_support.h"

namespace {

class StandinServerTest : public ::testing::Test {
 protected:
  // Starts a stand-in on a free port with this scenario; fails the test on error.
  ModelServerStandin& Serve(const std::string& scenario_json, StandinOptions options = {}) {
    auto scenario = ParseScenario(scenario_json);
    EXPECT_TRUE(scenario.ok()) << scenario.error();
    options.port = 0;
    if (options.model.empty()) options.model = "C:\\models\\brain.gguf";
    StandinHooks hooks;
    hooks.write_line = [this](bool, std::string_view line) {
      std::lock_guard lock(lines_mutex_);
      lines_.emplace_back(line);
    };
    servers_.push_back(std::make_unique<ModelServerStandin>(std::move(options),
                                                            scenario.ok() ? std::move(*scenario) : DefaultScenario(),
                                                            std::move(hooks)));
    auto port = servers_.back()->Start();
    EXPECT_TRUE(port.ok()) << port.error();
    return *servers_.back();
  }

  static Result<HttpResponse> Send(const ModelServerStandin& server, const std::string& method,
                                   const std::string& path, const std::string& body = {}, HttpHeaders headers = {}) {
    HttpRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    request.headers = std::move(headers);
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    request.connect_timeout_ms = 20'000;
    request.read_timeout_ms = 20'000;
    return HttpSend(request);
  }

  static void WaitUntilLoaded(const ModelServerStandin& server) {
    ASSERT_TRUE(WaitFor([&] {
      auto reply = Send(server, "GET", "/health");
      return reply.ok() && reply->status == 200;
    }));
  }

  static std::string ChatBody(const std::string& user_text, const std::string& extra = {}) {
    return R"({"model": "brain", "messages": [{"role": "system", "content": "You operate a computer."},)"
           R"({"role": "user", "content": )" + Json(user_text).Dump() + "}]" + extra + "}";
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }
  bool HasLine(const std::string& text) {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  TempFolder folder_;
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  std::vector<std::unique_ptr<ModelServerStandin>> servers_;
};

Json ParseBody(const Result<HttpResponse>& reply) {
  if (!reply.ok()) return Json();
  auto body = Json::Parse(reply->body);
  return body.ok() ? *body : Json();
}

double Dot(const Json& a, const Json& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += a.At(i).AsDouble() * b.At(i).AsDouble();
  return sum;
}

}  // namespace

TEST_F(StandinServerTest, AnswersLoadingUntilTheModelIsLoaded) {
  const std::string kLoading = R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})";
  // Still loading for the whole test: every endpoint says so.
  ModelServerStandin& slow = Serve(R"({"loading_ms": 600000})");
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/health"}, {"GET", "/v1/models"}, {"POST", "/v1/chat/completions"}}) {
    SCOPED_TRACE(path);
    auto reply = Send(slow, method, path, method == "POST" ? ChatBody("hi") : "");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->body, kLoading);
  }
  EXPECT_FALSE(slow.Loaded());

  StandinOptions options;
  options.alias = "brain-model";
  const auto started = std::chrono::steady_clock::now();
  ModelServerStandin& quick = Serve(R"({"loading_ms": 300, "startup": {"offloaded": "29/29"}})", options);
  WaitUntilLoaded(quick);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  auto health = Send(quick, "GET", "/health");
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(health->body, R"({"status":"ok"})");
  Json models = ParseBody(Send(quick, "GET", "/v1/models"));
  EXPECT_EQ(models["object"].AsString(), "list");
  EXPECT_EQ(models["data"].At(0)["id"].AsString(), "brain-model");
  EXPECT_EQ(models["data"].At(0)["object"].AsString(), "model");

  // What a supervisor looks for in the log is written before the server is ready.
  const auto lines = Lines();
  const auto offload = std::find(lines.begin(), lines.end(), "load_tensors: offloaded 29/29 layers to GPU");
  const auto loaded = std::find(lines.begin(), lines.end(), "main: model loaded");
  ASSERT_NE(offload, lines.end());
  ASSERT_NE(loaded, lines.end());
  EXPECT_LT(offload, loaded);
}

TEST_F(StandinServerTest, PlainRepliesFollowTheScript) {
  ModelServerStandin& server = Serve(R"({"replies": [
      {"content": "first answer", "reasoning_content": "thinking it over", "finish_reason": "length"},
      {"content_json": [{"action": "chat", "value": "done"}], "usage": {"prompt_tokens": 7}}
    ], "default": {"content": "out of script"}})");
  WaitUntilLoaded(server);

  Json first = ParseBody(Send(server, "POST", "/v1/chat/completions", ChatBody("open Notepad")));
  EXPECT_EQ(first["object"].AsString(), "chat.completion");
  EXPECT_EQ(first["model"].AsString(), "brain");
  const Json& choice = first["choices"].At(0);
  EXPECT_EQ(choice["message"]["role"].AsString(), "assistant");
  EXPECT_EQ(choice["message"]["content"].AsString(), "first answer");
  EXPECT_EQ(choice["message"]["reasoning_content"].AsString(), "thinking it over");
  EXPECT_EQ(choice["finish_reason"].AsString(), "length");
  EXPECT_GT(first["usage"]["prompt_tokens"].AsInt(), 0);
  EXPECT_GT(first["usage"]["completion_tokens"].AsInt(), 0);
  EXPECT_EQ(first["usage"]["total_tokens"].AsInt(),
            first["usage"]["prompt_tokens"].AsInt() + first["usage"]["completion_tokens"].AsInt());
  EXPECT_EQ(first["usage"]["prompt_tokens_details"]["cached_tokens"].AsInt(-1), 0);
  EXPECT_TRUE(first["timings"]["predicted_n"].IsInt());

  Json second = ParseBody(Send(server, "POST", "/v1/chat/completions", ChatBody("next")));
  EXPECT_EQ(second["choices"].At(0)["message"]["content"].AsString(), R"([{"action":"chat","value":"done"}])");
  EXPECT_EQ(second["usage"].Dump(), R"({"prompt_tokens":7})");
  EXPECT_EQ(second["choices"].At(0)["finish_reason"].AsString(), "stop");

  for (int i = 0; i < 2; ++i) {
    Json more = ParseBody(Send(server, "POST", "/v1/chat/completions", ChatBody("and again")));
    EXPECT_EQ(more["choices"].At(0)["message"]["content"].AsString(), "out of script");
  }
}

TEST_F(StandinServerTest, StreamsProgressThenContent) {
  const std::string content = "Ich öffne den Editor und tippe eine Zeile.";
  ModelServerStandin& server = Serve(R"({"replies": [{"content": )" + Json(content).Dump() + R"(,
      "reasoning_content": "Erst denken.", "chunk_bytes": 5,
      "progress": {"total": 1000, "cache": 200, "batches": 4, "batch_ms": 600}}],
      "default": {"content": "plain stream"}})");
  WaitUntilLoaded(server);

  struct Streamed {
    std::vector<Json> events;
    bool done = false;
    bool data_after_done = false;
  };
  auto stream = [&](const std::string& body) {
    Streamed result;
    SseParser parser([&](const SseEvent& event) {
      if (result.done) result.data_after_done = true;
      if (event.data == "[DONE]") {
        result.done = true;
        return true;
      }
      auto json = Json::Parse(event.data);
      EXPECT_TRUE(json.ok()) << event.data;
      result.events.push_back(json.ok() ? *json : Json());
      return true;
    });
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/v1/chat/completions";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.read_timeout_ms = 20'000;
    auto reply = HttpSend(request, [&](std::string_view bytes) { return parser.Feed(bytes); });
    EXPECT_TRUE(reply.ok()) << reply.error();
    if (reply.ok()) {
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(FindHeader(reply->headers, "Content-Type"), "text/event-stream");
    }
    return result;
  };

  const Streamed with_progress = stream(ChatBody(
      "open the editor", R"(, "stream": true, "return_progress": true, "stream_options": {"include_usage": true})"));
  EXPECT_TRUE(with_progress.done);
  EXPECT_FALSE(with_progress.data_after_done);
  ASSERT_GT(with_progress.events.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Json& progress = with_progress.events[static_cast<size_t>(i)]["prompt_progress"];
    EXPECT_EQ(progress["total"].AsInt(), 1000);
    EXPECT_EQ(progress["cache"].AsInt(), 200);
    EXPECT_EQ(progress["processed"].AsInt(), 200 + 200 * (i + 1));
    EXPECT_EQ(progress["time_ms"].AsInt(), 600 * (i + 1));
  }
  std::string text;
  std::string reasoning;
  std::string finish;
  size_t pieces = 0;
  Json usage;
  for (size_t i = 4; i < with_progress.events.size(); ++i) {
    const Json& event = with_progress.events[i];
    EXPECT_FALSE(event.Has("prompt_progress")) << "progress after content, event " << i;
    EXPECT_EQ(event["object"].AsString(), "chat.completion.chunk");
    const Json& delta = event["choices"].At(0)["delta"];
    if (delta["content"].IsString()) {
      text += delta["content"].AsString();
      ++pieces;
      EXPECT_TRUE(reasoning == "Erst denken.") << "reasoning comes before content";
    }
    reasoning += delta["reasoning_content"].AsString();
    if (event["choices"].At(0)["finish_reason"].IsString()) finish = event["choices"].At(0)["finish_reason"].AsString();
    if (event["usage"].IsObject()) usage = event["usage"];
  }
  EXPECT_EQ(text, content);
  EXPECT_EQ(reasoning, "Erst denken.");
  EXPECT_GT(pieces, 5u);
  EXPECT_EQ(finish, "stop");
  EXPECT_EQ(usage["prompt_tokens"].AsInt(), 1000);  // the scripted prompt size
  EXPECT_EQ(usage["prompt_tokens_details"]["cached_tokens"].AsInt(), 200);

  // Without "return_progress" (and without usage asked) no such events come.
  const Streamed plain = stream(ChatBody("again", R"(, "stream": true)"));
  EXPECT_TRUE(plain.done);
  std::string plain_text;
  for (const Json& event : plain.events) {
    EXPECT_FALSE(event.Has("prompt_progress"));
    EXPECT_FALSE(event.Has("usage"));
    plain_text += event["choices"].At(0)["delta"]["content"].AsString();
  }
  EXPECT_EQ(plain_text, "plain stream");
}

TEST_F(StandinServerTest, RulesAnswerByTheLastUserText) {
  ModelServerStandin& server = Serve(R"({
      "rules": [{"contains": "LANGUAGE", "content": "en"}, {"regex": "^Verify", "content": "yes"}],
      "replies": [{"content": "turn 1"}, {"content": "turn 2"}],
      "default": {"content": "no more turns"}})");
  WaitUntilLoaded(server);
  struct Step {
    std::string messages;
    const char* expected;
  };
  auto user = [](const std::string& text) { return R"({"role": "user", "content": )" + Json(text).Dump() + "}"; };
  const Step steps[] = {
      {user("open Notepad"), "turn 1"},
      {user("Which language is this text in?"), "en"},  // rules leave the turn count alone
      {user("Verify that Notepad shows the line"), "yes"},
      {user("please Verify"), "turn 2"},  // the regex is anchored
      // Only the last user message counts, and text parts are read from arrays.
      {user("which language?") + R"(, {"role": "assistant", "content": "en"}, )" + user("carry on"), "no more turns"},
      {R"({"role": "user", "content": [{"type": "image_url", "image_url": {"url": "data:,"}},)"
       R"({"type": "text", "text": "detect the language"}]})",
       "en"},
      {R"({"role": "system", "content": "Verify everything"}, )" + user("go"), "no more turns"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.messages);
    Json reply = ParseBody(Send(server, "POST", "/v1/chat/completions", R"({"messages": [)" + step.messages + "]}"));
    EXPECT_EQ(reply["choices"].At(0)["message"]["content"].AsString(), step.expected);
  }
}

// A rule scoped to the request reads every message, so a scripted brain can
// answer what its screen notes say rather than what it was asked last.
TEST_F(StandinServerTest, RequestScopedRulesReadEveryMessage) {
  ModelServerStandin& server = Serve(R"({
      "rules": [{"contains": "in front: \"save as\"", "scope": "request", "content": "type the name"},
                {"contains": ["typed", "NOTEPAD"], "scope": "request", "content": "save"}],
      "default": {"content": "look again"}})");
  WaitUntilLoaded(server);
  auto message = [](const char* role, const std::string& text) {
    return std::string(R"({"role": ")") + role + R"(", "content": )" + Json(text).Dump() + "}";
  };
  const struct {
    std::string messages;
    const char* expected;
  } steps[] = {
      {message("user", "In front: \"Save As\".") + "," + message("assistant", "so far") + "," +
           message("user", "next?"),
       "type the name"},
      {message("system", "Notepad") + "," + message("assistant", "typed a line") + "," + message("user", "next?"),
       "save"},
      {message("system", "Notepad") + "," + message("user", "next?"), "look again"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.messages);
    Json reply = ParseBody(Send(server, "POST", "/v1/chat/completions", R"({"messages": [)" + step.messages + "]}"));
    EXPECT_EQ(reply["choices"].At(0)["message"]["content"].AsString(), step.expected);
  }
}

TEST_F(StandinServerTest, ErrorsAndBadRequests) {
  ModelServerStandin& server = Serve(R"({"replies": [
      {"status": 429, "error": {"message": "quota reached"}},
      {"status": 500},
      {"raw_body": "<html>Bad gateway</html>", "status": 502}]})");
  WaitUntilLoaded(server);
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string body_part;
  };
  const Case cases[] = {
      {"POST", "/v1/chat/completions", ChatBody("a"), 429,
       R"({"error":{"code":429,"message":"quota reached","type":"server_error"}})"},
      {"POST", "/v1/chat/completions", ChatBody("b"), 500, R"("message":"scripted error")"},
      {"POST", "/v1/chat/completions", ChatBody("c"), 502, "<html>Bad gateway</html>"},
      {"POST", "/v1/chat/completions", "{not json", 400, R"("type":"invalid_request_error")"},
      {"POST", "/v1/chat/completions", R"({"messages": "none"})", 400, R"(\"messages\" must be)"},
      {"GET", "/v1/nothing", "", 404, R"("type":"not_found_error")"},
      {"POST", "/v1/embeddings", R"({"input": "x"})", 501, "Start it with `--embeddings`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    auto reply = Send(server, c.method, c.path, c.body);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_NE(reply->body.find(c.body_part), std::string::npos) << reply->body;
  }
}

TEST_F(StandinServerTest, CutConnectionsFailTheRequest) {
  ModelServerStandin& server = Serve(R"({"replies": [
      {"content": "never seen", "cut": "after_headers"},
      {"content": "half of a long answer that is cut off", "cut": "mid_reply"},
      {"content": "half of a long answer that is cut off", "cut": "mid_reply", "chunk_bytes": 4}],
      "default": {"content": "whole"}})");
  WaitUntilLoaded(server);
  EXPECT_FALSE(Send(server, "POST", "/v1/chat/completions", ChatBody("1")).ok());
  EXPECT_FALSE(Send(server, "POST", "/v1/chat/completions", ChatBody("2")).ok());

  // A stream cut mid-way: some content came, the end never did.
  std::string received;
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/v1/chat/completions";
  request.body = ChatBody("3", R"(, "stream": true)");
  request.read_timeout_ms = 20'000;
  auto streamed = HttpSend(request, [&](std::string_view bytes) {
    received += bytes;
    return true;
  });
  EXPECT_FALSE(streamed.ok());
  EXPECT_NE(received.find("\"content\":\"half\""), std::string::npos) << received;
  EXPECT_EQ(received.find("[DONE]"), std::string::npos);

  // The server itself carries on.
  Json whole = ParseBody(Send(server, "POST", "/v1/chat/completions", ChatBody("4")));
  EXPECT_EQ(whole["choices"].At(0)["message"]["content"].AsString(), "whole");
}

TEST_F(StandinServerTest, RecordsEveryRequestWithoutKeys) {
  StandinOptions options;
  options.api_key = "s3cret-key";
  options.record_path = folder_.File("record-{port}.jsonl");  // one file per server
  ModelServerStandin& server = Serve(R"({"replies": [{"content": "ok"}]})", options);
  WaitUntilLoaded(server);
  const HttpHeaders auth = {{"Authorization", "Bearer s3cret-key"}};
  ASSERT_TRUE(Send(server, "POST", "/v1/chat/completions", ChatBody("open Notepad"), auth).ok());
  ASSERT_TRUE(Send(server, "POST", "/v1/chat/completions?x=1", "plain words", auth).ok());

  auto text = ReadTextFile(folder_.File("record-" + std::to_string(server.Port()) + ".jsonl"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text->find("s3cret-key"), std::string::npos);
  std::vector<Json> records;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto record = Json::Parse(line);
    ASSERT_TRUE(record.ok()) << line;
    records.push_back(*record);
  }
  // Health polls first (at least the one that saw 200), then the two posts.
  ASSERT_GE(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["seq"].AsInt(), static_cast<int64_t>(i + 1));
  EXPECT_EQ(records[0]["method"].AsString(), "GET");
  EXPECT_EQ(records[0]["path"].AsString(), "/health");
  const Json& chat = records[records.size() - 2];
  EXPECT_EQ(chat["method"].AsString(), "POST");
  EXPECT_EQ(chat["path"].AsString(), "/v1/chat/completions");
  EXPECT_EQ(chat["port"].AsInt(), server.Port());
  EXPECT_EQ(chat["headers"]["Authorization"].AsString(), "(hidden)");
  EXPECT_EQ(chat["headers"]["Content-Type"].AsString(), "application/json");
  EXPECT_EQ(chat["body"]["messages"].At(1)["content"].AsString(), "open Notepad");
  const Json& raw = records.back();
  EXPECT_EQ(raw["query"].AsString(), "x=1");
  EXPECT_EQ(raw["body_text"].AsString(), "plain words");
  EXPECT_FALSE(raw.Has("body"));
}

TEST_F(StandinServerTest, EmbeddingsOfSharedWordsAreClose) {
  StandinOptions options;
  options.embeddings = true;
  ModelServerStandin& server = Serve(R"({"embeddings": {"zero_when_contains": "EMPTY"}})", options);
  WaitUntilLoaded(server);

  Json many = ParseBody(Send(server, "POST", "/v1/embeddings", R"({"model": "embed", "input": [
      "search_document: Notepad: type the text, then save the file",
      "search_query: save a text file in Notepad",
      "search_document: Calculator: press the equals key"]})"));
  EXPECT_EQ(many["object"].AsString(), "list");
  EXPECT_EQ(many["model"].AsString(), "embed");
  EXPECT_GT(many["usage"]["prompt_tokens"].AsInt(), 0);
  const Json& data = many["data"];
  ASSERT_EQ(data.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(data.At(i)["index"].AsInt(), static_cast<int64_t>(i));
    EXPECT_EQ(data.At(i)["object"].AsString(), "embedding");
    ASSERT_EQ(data.At(i)["embedding"].size(), 256u);
    EXPECT_NEAR(Dot(data.At(i)["embedding"], data.At(i)["embedding"]), 1.0, 1e-4);
  }
  const double related = Dot(data.At(0)["embedding"], data.At(1)["embedding"]);
  const double unrelated = Dot(data.At(2)["embedding"], data.At(1)["embedding"]);
  EXPECT_GT(related, 0.5);
  EXPECT_LT(unrelated, 0.2);

  Json single = ParseBody(Send(server, "POST", "/v1/embeddings", R"({"input": "save a text file in Notepad"})"));
  ASSERT_EQ(single["data"].size(), 1u);
  EXPECT_NEAR(Dot(single["data"].At(0)["embedding"], data.At(1)["embedding"]), 1.0, 1e-4);  // prefix ignored

  Json zero = ParseBody(Send(server, "POST", "/v1/embeddings", R"({"input": "an EMPTY one"})"));
  EXPECT_EQ(Dot(zero["data"].At(0)["embedding"], zero["data"].At(0)["embedding"]), 0.0);

  for (const char* bad : {R"({"input": 5})", R"({"input": []})", R"({"input": ["a", 1]})", "nope"}) {
    SCOPED_TRACE(bad);
    auto reply = Send(server, "POST", "/v1/embeddings", bad);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->status, 400);
  }
  auto chat = Send(server, "POST", "/v1/chat/completions", ChatBody("hi"));
  ASSERT_TRUE(chat.ok());
  EXPECT_EQ(chat->status, 501);
}

TEST_F(StandinServerTest, ApiKeyGuardsAllButHealthAndModels) {
  StandinOptions options;
  options.api_key = "k-123";
  ModelServerStandin& server = Serve(R"({"default": {"content": "ok"}})", options);
  WaitUntilLoaded(server);
  struct Case {
    std::string method;
    std::string path;
    HttpHeaders headers;
    int status;
  };
  const Case cases[] = {
      {"GET", "/health", {}, 200},
      {"GET", "/v1/models", {}, 200},
      {"POST", "/v1/chat/completions", {}, 401},
      {"POST", "/v1/chat/completions", {{"Authorization", "Bearer wrong"}}, 401},
      {"POST", "/v1/chat/completions", {{"Authorization", "k-123"}}, 401},
      {"POST", "/v1/chat/completions", {{"Authorization", "Bearer k-123"}}, 200},
      {"POST", "/v1/chat/completions", {{"X-Api-Key", "k-123"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.headers.empty() ? "" : " " + c.headers[0].second));
    auto reply = Send(server, c.method, c.path, c.method == "POST" ? ChatBody("hi") : "", c.headers);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(reply->body, R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})");
    }
  }
}

TEST_F(StandinServerTest, ExitCuesEndTheServer) {
  // A failed assertion while loading: the lines, then the end, never ready.
  ModelServerStandin& crashing = Serve(R"({"loading_ms": 200, "startup": {"assert": "addr"}})");
  ASSERT_TRUE(WaitFor([&] { return crashing.ExitCode().has_value(); }));
  EXPECT_EQ(crashing.ExitCode().value_or(-1), 1);
  EXPECT_FALSE(crashing.Loaded());
  EXPECT_TRUE(HasLine("C:\\build\\llama\\ggml\\src\\ggml-backend.cpp:1862: GGML_ASSERT(addr) failed"));
  EXPECT_FALSE(HasLine("main: model loaded"));
  EXPECT_FALSE(Send(crashing, "GET", "/health").ok());

  // A crash while answering: its lines, no reply, nothing answered afterwards.
  ModelServerStandin& dying = Serve(R"({"replies": [{"log": ["failed to process image"], "exit": 3}]})");
  WaitUntilLoaded(dying);
  EXPECT_FALSE(Send(dying, "POST", "/v1/chat/completions", ChatBody("look")).ok());
  EXPECT_EQ(dying.ExitCode().value_or(-1), 3);
  EXPECT_TRUE(HasLine("failed to process image"));
  EXPECT_FALSE(Send(dying, "GET", "/health").ok());
}
