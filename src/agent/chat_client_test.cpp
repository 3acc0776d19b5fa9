#include "agent/chat_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/chat_message.h"
#include "agent/scripted_model_server.h"

namespace {

using namespace std::chrono_literals;

class ChatClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetChatRetryPause(1ms);
    ResetBrainRestartPermission();
    SetRestartCrashedBrain(nullptr);
  }
  void TearDown() override {
    SetRestartCrashedBrain(nullptr);
    ClearProgressHook();
    SetChatRetryPause(1500ms);
  }

  TLLMConfig Config(TProviderKind provider) const {
    TLLMConfig config;
    config.provider = provider;
    config.baseURL = server_.Url();
    config.model = "test-model";
    config.maxTokens = 512;
    config.temperature = 0.5;
    config.topP = 0.9;
    config.repeatPenalty = 1.1;
    config.reasoning = "auto";
    return config;
  }

  static Json Messages() {
    Json messages = Json::MakeArray();
    messages.Push(BuildMessage("system", "be brief"));
    messages.Push(BuildMessage("user", "hello"));
    messages.Push(BuildMessage("user", "again"));
    return messages;
  }

  ScriptedModelServer server_;
};

std::string Completion(std::string_view content) {
  Json body = Json::MakeObject();
  Json choice = Json::MakeObject();
  choice["index"] = 0;
  choice["message"]["role"] = "assistant";
  choice["message"]["content"] = content;
  choice["finish_reason"] = "stop";
  body["choices"].Push(std::move(choice));
  body["usage"]["prompt_tokens"] = 120;
  body["usage"]["completion_tokens"] = 7;
  body["usage"]["prompt_tokens_details"]["cached_tokens"] = 100;
  return body.Dump();
}

std::string Event(std::string_view json) { return "data: " + std::string(json) + "\n\n"; }

}  // namespace

TEST_F(ChatClient, PlainAnswerWithHeadersAndMergedMessages) {
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(200, "application/json", Completion("<think>plan</think>\n Hello there"));
  });
  TLLMConfig config = Config(TProviderKind::OpenAI);
  config.apiKey = "sk-test";
  config.extraHeaders = {"X-Title: agent", "broken line without colon"};

  EXPECT_EQ(ChatComplete(config, Messages()), "Hello there");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpServerRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("X-Title"), "agent");
  auto body = Json::Parse(request.body);
  ASSERT_TRUE(body.ok()) << request.body;
  EXPECT_EQ((*body)["messages"].Dump(),
            R"([{"role":"system","content":"be brief"},{"role":"user","content":"hello\r\n\r\nagain"}])");
  EXPECT_FALSE(body->Has("stream"));

  const TChatOutcome outcome = LastChatOutcome();
  EXPECT_FALSE(outcome.notResponding);
  EXPECT_EQ(outcome.lastHttpError, "");
  EXPECT_EQ(UsageSummary(), "finish=stop prompt=120 cached=100 completion=7");
}

TEST_F(ChatClient, NoAuthorizationWithoutKey) {
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(200, "application/json", Completion("ok"));
  });
  EXPECT_EQ(ChatComplete(Config(TProviderKind::Internal), Messages()), "ok");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Authorization"), "");
}

TEST_F(ChatClient, StreamsForTheLocalBrainWhileTheHookIsSet) {
  server_.Serve([](const HttpServerRequest& request, HttpResponseWriter& out) {
    auto body = Json::Parse(request.body);
    if (!body.ok() || !(*body)["stream"].AsBool()) {
      out.Send(200, "application/json", Completion("not streamed"));
      return;
    }
    out.Begin(200, {{"Content-Type", "text/event-stream"}});
    const std::string events =
        Event(R"({"prompt_progress":{"processed":300,"total":1000,"cache":0,"time_ms":1600}})") +
        Event(R"({"prompt_progress":{"processed":1000,"total":1000,"cache":0,"time_ms":3000}})") +
        Event(R"({"choices":[{"index":0,"delta":{"content":"{\"action\":"}}]})") +
        Event(R"({"choices":[{"index":0,"delta":{"content":"\"done\"}"},"finish_reason":"stop"}]})") +
        Event(R"({"choices":[],"usage":{"prompt_tokens":1000,"completion_tokens":9}})") + "data: [DONE]\n\n";
    // Odd pieces, so events arrive split across writes.
    for (size_t at = 0; at < events.size(); at += 37) out.Write(std::string_view(events).substr(at, 37));
    out.End();
  });

  std::vector<std::string> progress;
  SetProgressHook([&](int64_t p, int64_t t, int64_t c, int64_t m) {
    progress.push_back(std::to_string(p) + "/" + std::to_string(t) + "/" + std::to_string(c) + "/" +
                       std::to_string(m));
  });
  EXPECT_EQ(ChatComplete(Config(TProviderKind::Internal), Messages()), R"({"action":"done"})");
  EXPECT_EQ(progress, (std::vector<std::string>{"300/1000/0/1600", "1000/1000/0/3000"}));
  EXPECT_EQ(UsageSummary(), "finish=stop prompt=1000 cached=-1 completion=9");

  // An online provider is never streamed, hook or not.
  EXPECT_EQ(ChatComplete(Config(TProviderKind::OpenAI), Messages()), "not streamed");
  // Without the hook the local brain is not streamed either.
  ClearProgressHook();
  EXPECT_EQ(ChatComplete(Config(TProviderKind::Internal), Messages()), "not streamed");
}

TEST_F(ChatClient, ReasoningOnlyStreamAnswersWithTheReasoning) {
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Begin(200, {{"Content-Type", "text/event-stream"}});
    out.Write(Event(R"({"choices":[{"index":0,"delta":{"reasoning_content":"<think>hmm</think> "}}]})"));
    out.Write(Event(R"({"choices":[{"index":0,"delta":{"reasoning_content":"[{\"action\":\"wait\"}]"}}]})"));
    out.End();
  });
  SetProgressHook([](int64_t, int64_t, int64_t, int64_t) {});
  EXPECT_EQ(ChatComplete(Config(TProviderKind::Internal), Messages()), R"([{"action":"wait"}])");
}

TEST_F(ChatClient, ErrorStatusIsNotRetried) {
  const std::string error = R"({"error":{"message":"invalid api key"}})";
  struct Case {
    TProviderKind provider;
    int status;
    const char* lastHttpError;
  } cases[] = {
      {TProviderKind::OpenAI, 401, "http 401"},
      {TProviderKind::Gemini, 429, "http 429"},
      {TProviderKind::Internal, 500, ""},  // the local server's errors are told apart elsewhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server_.Serve([&](const HttpServerRequest&, HttpResponseWriter& out) {
      out.Send(c.status, "application/json", error);
    });
    EXPECT_EQ(ChatComplete(Config(c.provider), Messages()), error);
    EXPECT_EQ(server_.Requests().size(), 1u);
    const TChatOutcome outcome = LastChatOutcome();
    EXPECT_EQ(outcome.lastHttpError, c.lastHttpError);
    EXPECT_FALSE(outcome.notResponding);
    EXPECT_EQ(outcome.lastRawReply, error);
  }
  // The next good call clears the error text.
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(200, "application/json", Completion("fine"));
  });
  EXPECT_EQ(ChatComplete(Config(TProviderKind::OpenAI), Messages()), "fine");
  EXPECT_EQ(LastChatOutcome().lastHttpError, "");
}

TEST_F(ChatClient, NonJsonBodyIsReturnedRaw) {
  for (const char* raw : {"<html>Bad gateway</html>", R"({"object":"list","data":[]})", "[1,2]"}) {
    SCOPED_TRACE(raw);
    server_.Serve([&](const HttpServerRequest&, HttpResponseWriter& out) {
      out.Send(200, "text/html", raw);
    });
    EXPECT_EQ(ChatComplete(Config(TProviderKind::Other), Messages()), raw);
  }
  EXPECT_EQ(UsageSummary(), "");  // the last body is not an object
}

TEST_F(ChatClient, DeadServerAfterThreeAttemptsWithOneRestartPerTask) {
  const std::string url = server_.Url();
  server_.Stop();
  int restarts = 0;
  SetRestartCrashedBrain([&] {
    ++restarts;
    return false;
  });
  TLLMConfig config = Config(TProviderKind::Internal);
  config.baseURL = url;

  EXPECT_EQ(ChatComplete(config, Messages()), "The AI model server is not responding.");
  EXPECT_EQ(restarts, 1);
  TChatOutcome outcome = LastChatOutcome();
  EXPECT_TRUE(outcome.notResponding);
  EXPECT_EQ(outcome.lastHttpError, "");
  EXPECT_EQ(UsageSummary(), "");

  // Once per task: the second call of the same task does not restart again.
  EXPECT_EQ(ChatComplete(config, Messages()), "The AI model server is not responding.");
  EXPECT_EQ(restarts, 1);
  ResetBrainRestartPermission();
  EXPECT_EQ(ChatComplete(config, Messages()), "The AI model server is not responding.");
  EXPECT_EQ(restarts, 2);
}

TEST_F(ChatClient, RestartThatBringsTheServerBackGivesTheThirdAttempt) {
  const int port = server_.Port();
  const std::string url = server_.Url();
  server_.Stop();
  int restarts = 0;
  SetRestartCrashedBrain([&] {
    ++restarts;
    return server_.Restart(port, [](const HttpServerRequest&, HttpResponseWriter& out) {
      out.Send(200, "application/json", Completion("back again"));
    });
  });
  TLLMConfig config = Config(TProviderKind::Internal);
  config.baseURL = url;
  EXPECT_EQ(ChatComplete(config, Messages()), "back again");
  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(LastChatOutcome().notResponding);
}

TEST_F(ChatClient, AbortEndsTheOwnersStalledCallAndNoOtherThreads) {
  std::mutex mutex;
  std::condition_variable changed;
  int reading = 0;
  bool release = false;
  // The handler uses the locals above: its thread must end before they do.
  struct StopServerFirst {
    ScriptedModelServer& server;
    ~StopServerFirst() { server.Stop(); }
  } stop_server_first{server_};
  server_.Serve([&](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Begin(200, {{"Content-Type", "text/event-stream"}});
    out.Write(Event(R"({"prompt_progress":{"processed":10,"total":1000,"cache":0,"time_ms":100}})"));
    // Stall like a server reading a huge prompt, until released or the client goes away.
    std::unique_lock lock(mutex);
    while (!release) {
      lock.unlock();
      const bool alive = out.Write(": still reading\n");
      lock.lock();
      if (!alive) return;
      changed.wait_for(lock, 50ms);
    }
    lock.unlock();
    out.Write(Event(R"({"choices":[{"index":0,"delta":{"content":"side answer"},"finish_reason":"stop"}]})"));
  });

  TLLMConfig config = Config(TProviderKind::Internal);
  TChatCalls taskCalls;
  // One call on a thread that joined the owner, one side call on a thread of its own.
  auto call = [&](TChatCalls* owner, std::promise<TChatReply>& answer) {
    JoinChatCalls(owner);
    SetProgressHook([&](int64_t, int64_t, int64_t, int64_t) {
      std::lock_guard lock(mutex);
      ++reading;
      changed.notify_all();
    });
    answer.set_value(ChatCompleteReply(config, Messages()));
    ClearProgressHook();
    JoinChatCalls(nullptr);
  };
  std::promise<TChatReply> taskAnswer;
  std::promise<TChatReply> sideAnswer;
  std::thread task([&] { call(&taskCalls, taskAnswer); });
  std::thread side([&] { call(nullptr, sideAnswer); });
  auto release_and_join = [&] {
    {
      std::lock_guard lock(mutex);
      release = true;  // lets a call that did not end finish, so the test fails instead of hanging
      changed.notify_all();
    }
    task.join();
    side.join();
  };
  {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, 30s, [&] { return reading == 2; })) {
      lock.unlock();
      release_and_join();
      FAIL() << "the two calls did not both start reading";
    }
  }
  taskCalls.Abort();
  auto taskFuture = taskAnswer.get_future();
  auto sideFuture = sideAnswer.get_future();
  const bool ended = taskFuture.wait_for(30s) == std::future_status::ready;
  // The side call is still being served after the abort.
  const bool sideRunning = sideFuture.wait_for(200ms) == std::future_status::timeout;
  release_and_join();
  ASSERT_TRUE(ended) << "the abort did not end the owner's call";
  const TChatReply stopped = taskFuture.get();
  EXPECT_TRUE(stopped.aborted);
  EXPECT_TRUE(stopped.text.starts_with("[HTTP ")) << stopped.text;
  EXPECT_FALSE(stopped.notResponding);  // a stop is not a dead server
  EXPECT_TRUE(sideRunning) << "the abort ended a call of another thread";
  EXPECT_EQ(sideFuture.get().text, "side answer");
  EXPECT_EQ(server_.Requests().size(), 2u);  // an aborted call is not retried
}

TEST_F(ChatClient, AbortWithNothingInFlightIsHarmless) {
  TChatCalls calls;
  calls.Abort();
  JoinChatCalls(&calls);
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(200, "application/json", Completion("still works"));
  });
  EXPECT_EQ(ChatComplete(Config(TProviderKind::Internal), Messages()), "still works");
  JoinChatCalls(nullptr);
}
