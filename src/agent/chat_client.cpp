#include "agent/chat_client.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "agent/chat_message.h"
#include "agent/chat_request.h"
#include "base/http_client.h"
#include "base/text.h"

namespace {

constexpr int kAttempts = 3;
// Local servers may spend minutes reading a long prompt before the first byte.
constexpr int kReadWriteTimeoutMs = 300'000;

thread_local TProgressHook t_progressHook;

thread_local TChatCalls* t_calls = nullptr;

std::mutex g_outcomeLock;
TChatOutcome g_outcome;

std::mutex g_restartLock;
TRestartHook g_restartHook;
std::atomic<bool> g_restartUsed{false};

std::atomic<int64_t> g_retryPauseMs{1500};

}  // namespace

// Puts one call in its owner's list for as long as it runs.
class TChatCallRegistration {
 public:
  TChatCallRegistration(TChatCalls* calls, HttpAbort* abort) : calls_(calls), abort_(abort) {
    if (!calls_) return;
    std::lock_guard lock(calls_->lock_);
    calls_->inFlight_.push_back(abort_);
  }
  ~TChatCallRegistration() {
    if (!calls_) return;
    std::lock_guard lock(calls_->lock_);
    std::erase(calls_->inFlight_, abort_);
  }
  TChatCallRegistration(const TChatCallRegistration&) = delete;
  TChatCallRegistration& operator=(const TChatCallRegistration&) = delete;

 private:
  TChatCalls* calls_;
  HttpAbort* abort_;
};

namespace {

HttpHeaders RequestHeaders(const TLLMConfig& config) {
  HttpHeaders headers{{"Content-Type", "application/json"}};
  if (!config.apiKey.empty()) headers.emplace_back("Authorization", "Bearer " + config.apiKey);
  for (const std::string& line : config.extraHeaders) {
    // A line break inside a header line would start a header of its own.
    if (line.find_first_of("\r\n") != std::string::npos) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Trim(std::string_view(line).substr(0, colon));
    if (name.empty()) continue;
    headers.emplace_back(std::move(name), Trim(std::string_view(line).substr(colon + 1)));
  }
  return headers;
}

// True when the restart hook ran (once per task) and brought the servers back.
bool RestartCrashedBrain() {
  TRestartHook hook;
  {
    std::lock_guard lock(g_restartLock);
    hook = g_restartHook;
  }
  if (!hook || g_restartUsed.exchange(true)) return false;
  return hook();
}

void PauseBeforeRetry(const HttpAbort& abort) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_retryPauseMs.load());
  while (!abort.Aborted() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// Sends the request with its attempts; fills status, flags and rawBody.
TChatReply Exchange(const TLLMConfig& config, const Json& messages) {
  const TProgressHook hook = t_progressHook;
  const bool streaming = hook && config.provider == TProviderKind::Internal;

  Json merged = messages;
  MergeAdjacentMessages(merged);

  HttpRequest request;
  request.method = "POST";
  request.url = config.baseURL;
  request.headers = RequestHeaders(config);
  request.body = BuildChatRequestBody(config, merged, streaming).Dump();
  request.read_timeout_ms = kReadWriteTimeoutMs;
  request.write_timeout_ms = kReadWriteTimeoutMs;

  TChatReply reply;
  HttpAbort abort;
  TChatCallRegistration registration(t_calls, &abort);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::optional<TSSEStream> stream;
    if (streaming) stream.emplace(hook);
    Result<HttpResponse> response = HttpSend(request, stream ? stream->Sink() : HttpBodySink(), &abort);
    if (response.ok()) {
      reply.status = response->status;
      if (stream) {
        stream->Finish();
        reply.rawBody = stream->Body();
      } else {
        reply.rawBody = std::move(response->body);
      }
      return reply;
    }
    reply.transportError = true;
    reply.rawBody = "[HTTP " + std::to_string(reply.status) + "] " + response.error();
    if (abort.Aborted()) {
      reply.aborted = true;
      return reply;
    }
    // Body bytes mean the server answered: a failure after that is not retried.
    if (stream && stream->ReceivedBytes()) return reply;
    if (attempt == kAttempts) break;
    if (attempt == 2 && RestartCrashedBrain()) continue;
    PauseBeforeRetry(abort);
  }
  reply.notResponding = true;
  reply.rawBody = kNotRespondingReply;
  return reply;
}

std::string AnswerFromBody(const std::string& body) {
  auto doc = Json::Parse(body);
  if (!doc.ok()) return body;
  const Json& d = *doc;  // const reads never add keys
  const Json& message = d["choices"].At(0)["message"];
  std::string text = message["content"].AsString();
  if (text.empty()) text = message["reasoning_content"].AsString();
  if (text.empty()) return body;
  return StripThinking(text);
}

}  // namespace

TChatReply ChatCompleteReply(const TLLMConfig& config, const Json& messages) {
  TChatReply reply;
  try {
    reply = Exchange(config, messages);
  } catch (const std::exception& e) {
    // Only a hook or an allocation can throw here; the caller still gets text.
    reply = TChatReply();
    reply.transportError = true;
    reply.rawBody = std::string("[HTTP 0] ") + e.what();
  }
  {
    std::lock_guard lock(g_outcomeLock);
    g_outcome.notResponding = reply.notResponding;
    g_outcome.lastHttpError.clear();
    if (reply.status >= 400 && config.provider != TProviderKind::Internal) {
      g_outcome.lastHttpError = "http " + std::to_string(reply.status);
    }
    g_outcome.lastRawReply = reply.rawBody;
  }
  reply.text = AnswerFromBody(reply.rawBody);
  return reply;
}

std::string ChatComplete(const TLLMConfig& config, const Json& messages) {
  return ChatCompleteReply(config, messages).text;
}

TChatOutcome LastChatOutcome() {
  std::lock_guard lock(g_outcomeLock);
  return g_outcome;
}

std::string UsageSummary() {
  const std::string raw = LastChatOutcome().lastRawReply;
  if (raw.empty()) return {};
  auto doc = Json::Parse(raw);
  if (!doc.ok() || !doc->IsObject()) return {};
  const Json& d = *doc;
  const Json& usage = d["usage"];
  return "finish=" + d["choices"].At(0)["finish_reason"].AsString() +
         " prompt=" + std::to_string(usage["prompt_tokens"].AsInt(-1)) +
         " cached=" + std::to_string(usage["prompt_tokens_details"]["cached_tokens"].AsInt(-1)) +
         " completion=" + std::to_string(usage["completion_tokens"].AsInt(-1));
}

void SetProgressHook(TProgressHook hook) { t_progressHook = std::move(hook); }

void ClearProgressHook() { t_progressHook = nullptr; }

void TChatCalls::Abort() {
  std::lock_guard lock(lock_);
  for (HttpAbort* call : inFlight_) call->Abort();
}

void JoinChatCalls(TChatCalls* calls) { t_calls = calls; }

void SetRestartCrashedBrain(TRestartHook hook) {
  std::lock_guard lock(g_restartLock);
  g_restartHook = std::move(hook);
}

void ResetBrainRestartPermission() { g_restartUsed = false; }

void SetChatRetryPause(std::chrono::milliseconds pause) { g_retryPauseMs = pause.count(); }
