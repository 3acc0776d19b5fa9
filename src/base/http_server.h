// A loopback HTTP/1.1 server: 127.0.0.1 only, exclusive bind, keep-alive, and
// streamed responses. Serves the page bridge and the test stand-ins. Each
// connection is served on its own thread; the handler must be thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/result.h"

struct HttpServerRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // decoded path without the query
  std::string query;   // raw query text after "?"
  HttpHeaders headers;
  std::string body;

  std::string Header(std::string_view name) const { return FindHeader(headers, name); }
  // The value of a query parameter, %-decoded; empty when absent.
  std::string QueryParam(std::string_view name) const;
};

// How a handler answers: either Send once, or Begin, any number of Write, End.
// Begin without Content-Length streams with chunked framing. Write returns false
// once the client has gone away, so streaming handlers can stop.
class HttpResponseWriter {
 public:
  virtual ~HttpResponseWriter() = default;
  virtual bool Send(int status, std::string_view content_type, std::string_view body,
                    const HttpHeaders& extra = {}) = 0;
  virtual bool Begin(int status, const HttpHeaders& headers) = 0;
  virtual bool Write(std::string_view bytes) = 0;  // sent at once, not buffered
  virtual bool End() = 0;
  // The connection closes after this response (no keep-alive).
  virtual void CloseAfter() = 0;
  // True once a write failed or the server is stopping. A handler that waits
  // between writes (an event stream) checks this and keeps each wait short.
  virtual bool Closed() const = 0;
  // True once Closed() is, or once the client has ended its side of the
  // connection (looked at without waiting). A streaming handler that sits idle
  // for long checks this between writes, so a client that left is noticed
  // before the next write would fail. Only for streams: a client that
  // half-closes after its request counts as gone.
  virtual bool ClientGone() { return Closed(); }
};

// Runs on the connection's thread. A handler that answers nothing gets a 500,
// so does one that throws; one that began a stream and returned has it ended.
using HttpHandler = std::function<void(const HttpServerRequest&, HttpResponseWriter&)>;

struct HttpServerLimits {
  size_t max_head_bytes = 64 * 1024;  // request line and headers; past it: 431
  size_t max_body_bytes = 64u << 20;  // past it: 413
  int idle_timeout_ms = 60'000;       // a kept-alive connection waiting for its next request
  int read_timeout_ms = 30'000;       // longest wait for more of a request once it began
  int write_timeout_ms = 30'000;      // longest wait for the client to take response bytes
  // Connections served at once; one more is closed unanswered (0: no limit).
  size_t max_connections = 0;
  // Looked at once the request line and headers are in, before any body is
  // read: an answer of 400 or above refuses the request with that status and
  // closes the connection, so an unauthorised client never gets its body read.
  std::function<int(const HttpServerRequest& head)> check_head;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Call before Start.
  void SetLimits(const HttpServerLimits& limits);
  // Binds 127.0.0.1:port (0 picks a free port) and starts serving.
  // Returns the port actually bound.
  Result<int> Start(int port, HttpHandler handler);
  // Closes the listener and every open connection, and waits for their threads.
  void Stop();
  int Port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
