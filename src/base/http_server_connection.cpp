/*
 * Serves one accepted connection. Connection reads requests into buffer_, hands each one to the
 * handler together with a ConnectionWriter, and loops for as long as keep-alive holds. ReadRequest
 * finds the head, validates it, runs check_head, and then reads a Content-Length or chunked body;
 * bytes past one request stay in buffer_ for the next. ConnectionWriter frames the answer by
 * length, by chunks or by closing, and Finish closes whatever the handler left open.
 * ServeHttpConnection wraps this and, unless the socket was interrupted, shuts down its writing
 * side and briefly drains the client.
 */
#include "base/http_server_connection.h"

#include <algorithm>
#include <chrono>

#include "base/http_url.h"
#include "base/http_wire.h"
#include "base/text.h"

namespace {

// ReadMore receives at most this many bytes per call into a stack array.
constexpr size_t kReadSize = 64 * 1024;
// A closing connection stops draining the client after this much silence.
constexpr int kLingerQuietMs = 100;

// Headers the writer sets itself; a handler's copies are dropped.
bool IsFramingHeader(std::string_view name) {
  // Content-Length is not listed here: Begin keeps a handler's Content-Length, while Send drops it
  // and writes its own.
  return EqualsIgnoreCase(name, "Transfer-Encoding") || EqualsIgnoreCase(name, "Connection");
}

// State runs from kNone to kDone through Send, or from kNone through Begin to kStreaming and then
// through End to kDone. A call made out of that order returns false without writing.
class ConnectionWriter : public HttpResponseWriter {
 public:
  // `input` holds what the client sent past the current request; bytes found
  // while looking for the client's end are kept there for the next request.
  ConnectionWriter(Socket& socket, int write_timeout_ms, bool head_only, bool http10, bool keep_alive,
                   std::string* input, size_t max_input)
      : socket_(socket), timeout_ms_(write_timeout_ms), head_only_(head_only), http10_(http10), keep_alive_(keep_alive),
        input_(input), max_input_(max_input) {}

  // Builds the whole response in one string and sends it with one Put. Content-Length is taken
  // from body even for HEAD, whose body is left out; a body of "hi" gives "Content-Length: 2".
  bool Send(int status, std::string_view content_type, std::string_view body, const HttpHeaders& extra) override {
    if (state_ != State::kNone) return false;
    state_ = State::kDone;
    std::string head = StatusLine(status);
    // An invalid content type is left out silently; the response is still sent.
    if (!content_type.empty() && IsValidHeaderValue(content_type)) head += "Content-Type: " + std::string(content_type) + "\r\n";
    AppendHeaders(head, extra, /*keep_length=*/false);
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += ConnectionHeader() + "\r\n";
    if (!head_only_) head += body;
    return Put(head);
  }

  bool Begin(int status, const HttpHeaders& headers) override {
    if (state_ != State::kNone) return false;
    state_ = State::kStreaming;
    std::string head = StatusLine(status);
    AppendHeaders(head, headers, /*keep_length=*/true);
    const Result<int64_t> length = ParseContentLength(headers);
    // Framing is chosen in this order: no body at all, then a declared length, then
    // close-delimited for HTTP/1.0, and otherwise chunked. A Content-Length of 0 counts as
    // declared.
    if (head_only_ || status == 204 || status == 304) {
      no_body_ = true;
    } else if (length.ok() && *length >= 0) {
      declared_ = *length;
    } else if (http10_) {
      close_after_ = true;  // an HTTP/1.0 client knows no chunks: the end of the body is the close
    } else {
      chunked_ = true;
      head += "Transfer-Encoding: chunked\r\n";
    }
    head += ConnectionHeader() + "\r\n";
    return Put(head);
  }

  bool Write(std::string_view bytes) override {
    if (state_ != State::kStreaming || failed_) return false;
    if (bytes.empty() || no_body_) return true;
    // With a declared length, a write that would pass it sends nothing. For example, with 10
    // declared and 8 written, a 3-byte write returns false and forces the close.
    if (declared_ >= 0) {
      if (written_ + bytes.size() > static_cast<uint64_t>(declared_)) {
        close_after_ = true;  // more than announced: the rest is not sent
        return false;
      }
      written_ += bytes.size();
      return Put(bytes);
    }
    // A close-delimited HTTP/1.0 body goes out as raw bytes.
    if (!chunked_) return Put(bytes);
    static const char kHex[] = "0123456789abcdef";
    std::string size;
    // Writes the chunk size in hex, most significant digit first; 300 bytes give "12c". bytes is
    // non-empty here, so at least one digit is written.
    for (size_t n = bytes.size(); n; n >>= 4) size.insert(size.begin(), kHex[n & 15]);
    std::string chunk;
    chunk.reserve(bytes.size() + size.size() + 4);
    chunk.append(size).append("\r\n").append(bytes).append("\r\n");
    return Put(chunk);
  }

  bool End() override {
    // Called after Send, or a second time, it reports whether the earlier response went out.
    // Called before Begin, it returns false.
    if (state_ != State::kStreaming) return state_ == State::kDone && !failed_;
    state_ = State::kDone;
    if (chunked_) return Put("0\r\n\r\n");
    // A body shorter than declared is not padded; the connection closes instead.
    if (declared_ >= 0 && written_ < static_cast<uint64_t>(declared_)) {
      close_after_ = true;  // the client must see the body end short
      return false;
    }
    return !failed_;
  }

  void CloseAfter() override { close_after_ = true; }
  bool Closed() const override { return failed_ || socket_.Interrupted(); }

  bool ClientGone() override {
    if (Closed()) return true;
    // A client that keeps sending while we stream is not read past the limit.
    if (input_ == nullptr || input_->size() >= max_input_) return false;
    char chunk[4096];
    const SocketIo io = socket_.Receive(chunk, sizeof chunk, 1);  // 1 ms: Receive reads 0 as "no limit"
    if (io.kind == SocketIo::kOk) {
      input_->append(chunk, io.bytes);
      return false;
    }
    // Nothing arrived within the 1 ms wait, so the client still counts as present.
    if (io.kind == SocketIo::kTimedOut) return false;
    failed_ = true;  // ended or reset: nothing more can reach it
    return true;
  }

  // Called when the handler returned (or threw): what it left open is closed.
  void Finish(bool handler_threw) {
    // A handler that answered nothing gets a 500 and a closed connection. A handler that left a
    // stream open has it ended, with a close if the handler threw. A finished response needs
    // nothing more.
    if (state_ == State::kNone) {
      close_after_ = true;
      Send(500, "text/plain; charset=utf-8", handler_threw ? "The handler failed.\n" : "The handler gave no answer.\n", {});
    } else if (state_ == State::kStreaming) {
      if (handler_threw) close_after_ = true;
      End();
    }
  }
  // Keep-alive needs the client to have asked for it, no forced close, and no failed write.
  bool KeepAlive() const { return keep_alive_ && !close_after_ && !failed_; }

 private:
  enum class State { kNone, kStreaming, kDone };

  // The status line always says HTTP/1.1, even to an HTTP/1.0 client.
  std::string StatusLine(int status) const {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\r\n";
  }
  std::string ConnectionHeader() const {
    // HTTP/1.1 is persistent unless told otherwise, so it needs no header. An HTTP/1.0 client
    // needs an explicit keep-alive. Begin sets close_after_ for a close-delimited body before this
    // runs, so that head says close.
    if (!keep_alive_ || close_after_) return "Connection: close\r\n";
    return http10_ ? "Connection: keep-alive\r\n" : "";
  }
  void AppendHeaders(std::string& head, const HttpHeaders& headers, bool keep_length) const {
    for (const auto& [name, value] : headers) {
      // A name or value that would break the head is dropped, never sent.
      if (!IsValidHeaderName(name) || !IsValidHeaderValue(value) || IsFramingHeader(name)) continue;
      if (!keep_length && EqualsIgnoreCase(name, "Content-Length")) continue;
      head += name + ": " + value + "\r\n";
    }
  }
  // Once a send fails, failed_ stays set and every later call returns false without touching the
  // socket.
  bool Put(std::string_view bytes) {
    if (failed_) return false;
    if (socket_.SendAll(bytes, timeout_ms_).kind != SocketIo::kOk) failed_ = true;
    return !failed_;
  }

  Socket& socket_;
  const int timeout_ms_;
  const bool head_only_;
  const bool http10_;
  const bool keep_alive_;
  State state_ = State::kNone;
  bool chunked_ = false;
  bool no_body_ = false;
  // -1 means no Content-Length was declared.
  int64_t declared_ = -1;
  uint64_t written_ = 0;
  // Points at Connection::buffer_. It is null in refusal writers, which makes ClientGone skip
  // reading.
  std::string* const input_;
  const size_t max_input_;
  bool close_after_ = false;
  bool failed_ = false;
};

// Reads and serves the requests on one socket strictly one after another. buffer_ carries
// pipelined bytes from one request to the next.
class Connection {
 public:
  Connection(Socket& socket, const HttpServerLimits& limits, const HttpHandler& handler)
      : socket_(socket), limits_(limits), handler_(handler) {}

  void Serve() {
    for (;;) {
      HttpServerRequest request;
      bool http10 = false;
      if (!ReadRequest(&request, &http10)) return;
      // HTTP/1.0 keeps the connection alive only on "Connection: keep-alive"; HTTP/1.1 does unless
      // it gets "Connection: close".
      const bool keep_alive = http10 ? HeaderHasToken(request.headers, "Connection", "keep-alive")
                                     : !HeaderHasToken(request.headers, "Connection", "close");
      ConnectionWriter writer(socket_, limits_.write_timeout_ms, request.method == "HEAD", http10, keep_alive,
                              &buffer_, limits_.max_head_bytes);
      bool threw = false;
      try {
        handler_(request, writer);
      } catch (...) {
        threw = true;  // nothing leaves the connection's thread
      }
      // Finish runs even after a throw, so the client gets a complete response or a closed
      // connection.
      writer.Finish(threw);
      // An interrupted socket means the server is stopping, so no further request is read.
      if (!writer.KeepAlive() || socket_.Interrupted()) return;
    }
  }

 private:
  enum class Read { kOk, kEnd };

  // Answers a request we will not serve and ends the connection.
  bool Refuse(int status, std::string_view why) {
    // The writer has no keep-alive, so the refusal carries "Connection: close". Returning false
    // ends Serve.
    ConnectionWriter writer(socket_, limits_.write_timeout_ms, false, false, false, nullptr, 0);
    writer.Send(status, "text/plain; charset=utf-8", std::string(why) + "\n", {});
    return false;
  }

  // Receives more bytes; false when the connection ended, failed or timed out.
  bool ReadMore(int timeout_ms) {
    char chunk[kReadSize];
    const SocketIo io = socket_.Receive(chunk, sizeof chunk, timeout_ms);
    if (io.kind != SocketIo::kOk) return false;
    buffer_.append(chunk, io.bytes);
    return true;
  }

  bool ReadRequest(HttpServerRequest* request, bool* http10) {
    // Blank lines before a request are allowed (some clients send one after a body).
    size_t scanned = 0;
    size_t end = std::string::npos;
    for (;;) {
      const size_t text = buffer_.find_first_not_of("\r\n");
      buffer_.erase(0, text == std::string::npos ? buffer_.size() : text);
      // scanned is reset to 0 whenever leading bytes were erased (text is nonzero or npos),
      // because its offset no longer matches buffer_.
      if (text != 0) scanned = 0;
      end = FindHeadEnd(buffer_, scanned);
      if (end != std::string::npos) break;
      if (buffer_.size() > limits_.max_head_bytes) return Refuse(431, "Request header fields too large.");
      scanned = buffer_.size();
      // An empty buffer means waiting between requests, so the idle time-out applies; a partial
      // request gets the read time-out. A time-out or a close ends the connection without an
      // answer.
      if (!ReadMore(buffer_.empty() ? limits_.idle_timeout_ms : limits_.read_timeout_ms)) return false;
    }
    // A head found complete within one read can still exceed the limit; it is refused as well.
    if (end > limits_.max_head_bytes) return Refuse(431, "Request header fields too large.");
    Result<HttpHead> head = ParseHead(std::string_view(buffer_).substr(0, end));
    // The head is removed before its parse result is checked, so only body bytes and later bytes
    // stay at the front.
    buffer_.erase(0, end);
    if (!head) return Refuse(400, "Bad request: " + head.error() + ".");
    if (!ParseRequestLine(head->start_line, request, http10)) {
      // Gives 505 only when the last word starts with "HTTP/" and " HTTP/1." appears nowhere. So
      // "GET / HTTP/2.0" gets 505, while "GET / HTTP/1.2" gets 400.
      if (StartsWithIgnoreCase(head->start_line.substr(head->start_line.rfind(' ') + 1), "HTTP/") &&
          head->start_line.find(" HTTP/1.") == std::string::npos) {
        return Refuse(505, "HTTP version not supported.");
      }
      return Refuse(400, "Bad request: malformed request line.");
    }
    request->headers = std::move(head->headers);
    // HTTP/1.1 requests must carry Host; HTTP/1.0 requests need not.
    if (!*http10 && FindHeader(request->headers, "Host").empty()) return Refuse(400, "Bad request: no Host header.");
    if (limits_.check_head) {
      // No detail: the one asking is not trusted.
      if (const int status = limits_.check_head(*request); status >= 400) {
        ConnectionWriter writer(socket_, limits_.write_timeout_ms, false, false, false, nullptr, 0);
        writer.Send(status, "text/plain; charset=utf-8", "", {});
        return false;
      }
    }
    return ReadBody(request);
  }

  // Splits at the first and the last space. "GET /a%20b?x=1 HTTP/1.1" gives method GET, target
  // "/a%20b?x=1", query "x=1" and path "/a b".
  bool ParseRequestLine(std::string_view line, HttpServerRequest* request, bool* http10) {
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) return false;
    request->method = std::string(line.substr(0, first));
    request->target = std::string(line.substr(first + 1, last - first - 1));
    const std::string_view version = line.substr(last + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    *http10 = version == "HTTP/1.0";
    // The method must pass the header-name check.
    if (!IsValidHeaderName(request->method) || request->target.empty()) return false;
    if (request->target.find(' ') != std::string::npos) return false;
    // "*" is accepted only for OPTIONS, and it leaves path and query empty.
    if (request->target == "*") return request->method == "OPTIONS";
    if (request->target.front() != '/') return false;
    const size_t query = request->target.find('?');
    if (query != std::string::npos) request->query = request->target.substr(query + 1);
    if (!PercentDecode(std::string_view(request->target).substr(0, query), false, &request->path)) return false;
    // A path that decodes to contain a NUL byte is refused.
    return request->path.find('\0') == std::string::npos;
  }

  bool ReadBody(HttpServerRequest* request) {
    const bool has_te = HasTransferEncoding(request->headers);
    const Result<int64_t> length = ParseContentLength(request->headers);
    // A malformed Content-Length is refused. An absent one comes back negative, which is why
    // presence is tested below as *length >= 0.
    if (!length) return Refuse(400, "Bad request: " + length.error() + ".");
    // Both framings at once is how requests get smuggled past a proxy.
    if (has_te && *length >= 0) return Refuse(400, "Bad request: both Transfer-Encoding and Content-Length.");
    if (has_te && !IsChunked(request->headers)) return Refuse(501, "Transfer-Encoding not supported.");
    // The declared length is checked before anything is read.
    if (*length > 0 && static_cast<uint64_t>(*length) > limits_.max_body_bytes) {
      return Refuse(413, "Request body too large.");
    }
    const bool has_body = has_te || *length > 0;
    // 100 Continue is sent only after every check has passed and only when a body is expected.
    if (has_body && HeaderHasToken(request->headers, "Expect", "100-continue")) {
      if (socket_.SendAll("HTTP/1.1 100 Continue\r\n\r\n", limits_.write_timeout_ms).kind != SocketIo::kOk) return false;
    }
    if (has_te) {
      ChunkedDecoder decoder;
      bool too_big = false;
      for (;;) {
        size_t used = 0;
        // The callback keeps the decoded total within max_body_bytes.
        const auto outcome = decoder.Feed(buffer_, &used, [&](std::string_view data) {
          if (request->body.size() + data.size() > limits_.max_body_bytes) {
            too_big = true;
            return false;
          }
          request->body.append(data);
          return true;
        });
        // Only what the decoder used is erased, so bytes past the final chunk stay for the next
        // request.
        buffer_.erase(0, used);
        if (too_big) return Refuse(413, "Request body too large.");
        if (outcome == ChunkedDecoder::Outcome::kError) return Refuse(400, "Bad request: " + decoder.error() + ".");
        if (decoder.done()) return true;
        if (!ReadMore(limits_.read_timeout_ms)) return false;
      }
    }
    // A missing or zero length gives want 0 and an empty body.
    const size_t want = static_cast<size_t>(std::max<int64_t>(*length, 0));
    while (buffer_.size() < want) {
      if (!ReadMore(limits_.read_timeout_ms)) return false;
    }
    request->body = buffer_.substr(0, want);
    buffer_.erase(0, want);
    return true;
  }

  Socket& socket_;
  const HttpServerLimits& limits_;
  const HttpHandler& handler_;
  std::string buffer_;  // received and not yet used: may hold the next request
};

}  // namespace

// Splits the query on '&' and returns the first pair whose decoded key matches. With "a&b=2", "a"
// gives "" and "b" gives "2". A value that fails to decode comes back undecoded, and pairs whose
// key fails to decode are skipped.
std::string HttpServerRequest::QueryParam(std::string_view name) const {
  std::string_view rest = query;
  std::string key;
  std::string value;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (!PercentDecode(pair.substr(0, eq), true, &key) || key != name) continue;
    if (eq == std::string_view::npos) return {};
    if (PercentDecode(pair.substr(eq + 1), true, &value)) return value;
    return std::string(pair.substr(eq + 1));
  }
  return {};
}

void ServeHttpConnection(Socket& socket, const HttpServerLimits& limits, const HttpHandler& handler) {
  try {
    Connection(socket, limits, handler).Serve();
  } catch (...) {
    // Out of memory: the connection just ends.
  }
  // The socket was interrupted by Stop, so the drain is skipped and Stop's join is not held up.
  if (socket.Interrupted()) return;
  // Lingering close: after our FIN, read what the client still sends while it
  // keeps sending (up to a second), so closing with unread bytes does not
  // reset the connection and take our last answer (a 413 during an upload)
  // with it.
  socket.ShutdownWrite();
  using Clock = std::chrono::steady_clock;
  // The drain stops after 1 s, after 8 MiB, after 100 ms of silence, or at the client's end or an
  // error.
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  char discard[16 * 1024];
  size_t drained = 0;
  while (drained < (8u << 20) && Clock::now() < deadline) {
    const SocketIo io = socket.Receive(discard, sizeof discard, kLingerQuietMs);
    if (io.kind != SocketIo::kOk) break;
    drained += io.bytes;
  }
}
