// HTTP client: one call per request, usable from any thread.
// http:// goes over our own HTTP/1.1 client on sockets (both builds), so body
// bytes reach the sink as they arrive and an abort from another thread shuts the
// socket down at once. https:// goes through WinHTTP on Windows, libcurl natively.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// First value of a header, compared without case; empty when absent.
std::string FindHeader(const HttpHeaders& headers, std::string_view name);

struct HttpResponse;

// Sees the final response's status and headers before its first body byte
// (a redirect that is followed is not shown); returning false ends the
// transfer, and the call fails with "stopped by the receiver". Lets a caller
// decide where the body goes (a download resumed or started over) before any
// of it arrives. Called on the thread that called HttpSend.
using HttpHeadHandler = std::function<bool(const HttpResponse& head)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Time-outs bound each wait, not the whole request: a slow but steady
  // stream never times out. 0 waits without limit.
  int connect_timeout_ms = 10'000;  // name look-up and connection
  int write_timeout_ms = 30'000;    // longest wait to hand on more request bytes
  // Longest wait for the next bytes of the response (headers or body).
  int read_timeout_ms = 60'000;
  // Redirects followed (0 = none: a 3xx comes back as the response; more
  // redirects than this are an error). Credential headers (Authorization,
  // Cookie, API keys, tokens) are dropped when a redirect leads to another
  // origin (scheme, host or port).
  int max_redirects = 0;
  // Without a sink the body is collected up to this size; past it the call fails.
  size_t max_body_bytes = 256u << 20;
  HttpHeadHandler on_head;  // optional
};

struct HttpResponse {
  int status = 0;
  std::string reason;
  HttpHeaders headers;
  std::string body;  // empty when a sink received the body
};

// Receives body bytes as they arrive; returning false ends the transfer
// (the call then fails with "stopped by the receiver"). Redirect bodies are
// not handed on. Called on the thread that called HttpSend.
using HttpBodySink = std::function<bool(std::string_view bytes)>;

// Lets another thread end a request in flight. One handle per request at a time;
// Abort() before the request starts makes it fail at once.
class HttpAbort {
 public:
  void Abort();
  bool Aborted() const { return aborted_.load(); }
  void Reset();  // ready for the next request

  // Used by the transports to register what Abort() must shut down.
  void Attach(std::function<void()> shutdown);
  void Detach();

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  std::function<void()> shutdown_;
};

// Any status the server answers is a response (check `status`); an error is a
// request that did not complete: no connection, a time-out, a malformed or
// cut-short response, an abort. Error texts read "HTTP GET <url>: <what>",
// with query values left out of the URL.
Result<HttpResponse> HttpSend(const HttpRequest& request, const HttpBodySink& sink = {},
                              HttpAbort* abort = nullptr);

// Splits a stream of server-sent events into events. Feed bytes as they arrive;
// each complete event (ended by a blank line) is handed to the callback at once.
// Lines may end in CR, LF or CRLF; ":" lines are comments; an event without
// "data:" lines is not handed on.
struct SseEvent {
  std::string event;  // "message" unless the stream named it
  std::string data;   // "data:" lines joined with "\n"
  std::string id;     // the last "id:" the stream sent, kept across events
};

class SseParser {
 public:
  explicit SseParser(std::function<bool(const SseEvent&)> on_event) : on_event_(std::move(on_event)) {}
  // Returns false when the callback asked to stop.
  bool Feed(std::string_view bytes);

 private:
  bool HandleLine(std::string_view line);
  std::function<bool(const SseEvent&)> on_event_;
  std::string pending_;
  SseEvent current_;
  bool has_data_ = false;
  std::string last_id_;
  bool seen_line_ = false;
  bool skip_lf_ = false;  // the last piece ended in CR
};
