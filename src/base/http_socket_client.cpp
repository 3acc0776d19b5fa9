// http:// over our own HTTP/1.1 client on a plain socket: one connection per
// request (Connection: close), body bytes handed on as each recv() returns, and
// an abort that shuts the socket down so a blocked read returns at once.
#include <algorithm>

#include "base/http_transport.h"
#include "base/http_wire.h"
#include "base/socket.h"
#include "base/text.h"

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kReadSize = 64 * 1024;
// Up to this size the body goes out in the same send as the head.
constexpr size_t kJoinBody = 64 * 1024;

// Printable start of a line the peer sent, for error texts.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 60)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

bool ParseStatusLine(std::string_view line, int* status, std::string* reason) {
  // "HTTP/1.1 200 OK": version, one space, three digits, then a space and the
  // reason (which may be empty) or nothing.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[7] < '0' || line[7] > '9' || line[8] != ' ') {
    return false;
  }
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  if (line.size() > 12 && line[12] != ' ') return false;
  *status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  if (*status < 100) return false;
  *reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
  return true;
}

class Exchange {
 public:
  Exchange(const HttpRequest& request, const Url& url, const HttpBodySink& sink, HttpAbort* abort)
      : request_(request), url_(url), sink_(sink), abort_(abort), label_(RequestLabel(request, url)) {}
  ~Exchange() {
    // The abort handle must forget the socket before the socket closes.
    if (abort_ && socket_) abort_->Detach();
  }

  Result<HttpResponse> Run(bool stop_at_redirect);

 private:
  Error Fail(const std::string& what) const {
    if (abort_ && abort_->Aborted()) return MakeError(label_ + ": aborted");
    return MakeError(label_ + ": " + what);
  }
  std::string BuildHead() const;
  Status Connect();
  Status SendRequest();
  // Receives more bytes into buffer_; `during` names what was being read.
  Status ReadMore(std::string_view during, bool* closed);
  Status ReadHead(HttpResponse* response);
  Status ReadBody(const HttpResponse& response, BodyReceiver& receiver);

  const HttpRequest& request_;
  const Url& url_;
  const HttpBodySink& sink_;
  HttpAbort* abort_;
  const std::string label_;
  SocketPtr socket_;
  std::string buffer_;  // received and not yet used
  bool send_timed_out_ = false;
};

std::string Exchange::BuildHead() const {
  std::string head = request_.method + " " + url_.target + " HTTP/1.1\r\nHost: " + url_.HostAndPort() + "\r\n";
  for (const auto& [name, value] : request_.headers) {
    if (IsTransportHeader(name)) continue;
    head += name + ": " + value + "\r\n";
  }
  const bool needs_length = !request_.body.empty() || request_.method == "POST" || request_.method == "PUT" ||
                            request_.method == "PATCH";
  if (needs_length) head += "Content-Length: " + std::to_string(request_.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

Status Exchange::Connect() {
  SocketCancel cancel;
  if (abort_) cancel = [this] { return abort_->Aborted(); };
  Result<SocketPtr> connected = ConnectTcp(url_.host, url_.port, request_.connect_timeout_ms, cancel);
  if (!connected) return Fail(connected.error());
  socket_ = std::move(*connected);
  if (abort_) {
    Socket* socket = socket_.get();
    abort_->Attach([socket] { socket->Interrupt(); });
  }
  return {};
}

Status Exchange::SendRequest() {
  std::string head = BuildHead();
  const bool joined = request_.body.size() <= kJoinBody;
  if (joined) head += request_.body;
  SocketIo io = socket_->SendAll(head, request_.write_timeout_ms);
  if (io.kind == SocketIo::kOk && !joined) io = socket_->SendAll(request_.body, request_.write_timeout_ms);
  switch (io.kind) {
    case SocketIo::kOk: return {};
    case SocketIo::kTimedOut:
      send_timed_out_ = true;
      return Fail("write timed out after " + std::to_string(request_.write_timeout_ms) + " ms");
    case SocketIo::kClosed: return Fail("connection closed while sending the request");
    case SocketIo::kFailed: return Fail("sending the request failed: " + io.error);
  }
  return {};
}

Status Exchange::ReadMore(std::string_view during, bool* closed) {
  *closed = false;
  char chunk[kReadSize];
  const SocketIo io = socket_->Receive(chunk, sizeof chunk, request_.read_timeout_ms);
  switch (io.kind) {
    case SocketIo::kOk: buffer_.append(chunk, io.bytes); return {};
    case SocketIo::kTimedOut: return Fail("read timed out after " + std::to_string(request_.read_timeout_ms) + " ms");
    case SocketIo::kClosed:
      if (abort_ && abort_->Aborted()) return Fail("aborted");
      *closed = true;
      return {};
    case SocketIo::kFailed: return Fail("reading " + std::string(during) + " failed: " + io.error);
  }
  return {};
}

Status Exchange::ReadHead(HttpResponse* response) {
  for (;;) {  // 1xx interim answers are skipped
    size_t scanned = 0;
    size_t end = std::string::npos;
    while ((end = FindHeadEnd(buffer_, scanned)) == std::string::npos) {
      if (buffer_.size() > kMaxHead) return Fail("response headers larger than 64 KB");
      scanned = buffer_.size();
      bool closed = false;
      if (Status read = ReadMore("the response headers", &closed); !read) return read;
      if (closed) {
        return Fail(buffer_.empty() ? "connection closed before a response" : "connection closed inside the response headers");
      }
    }
    if (end > kMaxHead) return Fail("response headers larger than 64 KB");
    Result<HttpHead> head = ParseHead(std::string_view(buffer_).substr(0, end));
    if (!head) return Fail("malformed response: " + head.error());
    if (!ParseStatusLine(head->start_line, &response->status, &response->reason)) {
      return Fail("malformed status line \"" + Shown(head->start_line) + "\"");
    }
    buffer_.erase(0, end);
    if (response->status == 101) return Fail("unexpected switch of protocols");
    if (response->status >= 200) {
      response->headers = std::move(head->headers);
      return {};
    }
  }
}

Status Exchange::ReadBody(const HttpResponse& response, BodyReceiver& receiver) {
  const int status = response.status;
  if (request_.method == "HEAD" || status == 204 || status == 304) return {};
  const auto take = [&](std::string_view bytes) -> Status {
    if (!receiver.Take(bytes)) return Fail(receiver.failure());
    return {};
  };
  bool closed = false;

  if (IsChunked(response.headers)) {
    ChunkedDecoder decoder;
    for (;;) {
      size_t used = 0;
      Status delivered;
      const auto outcome = decoder.Feed(buffer_, &used, [&](std::string_view data) {
        delivered = take(data);
        return delivered.ok();
      });
      buffer_.erase(0, used);
      if (outcome == ChunkedDecoder::Outcome::kStopped) return delivered;
      if (outcome == ChunkedDecoder::Outcome::kError) return Fail("malformed chunked body: " + decoder.error());
      if (decoder.done()) return {};
      if (Status read = ReadMore("the response body", &closed); !read) return read;
      if (closed) return Fail("connection closed inside the chunked body after " + std::to_string(receiver.received()) + " bytes");
    }
  }

  if (!HasTransferEncoding(response.headers)) {
    Result<int64_t> length = ParseContentLength(response.headers);
    if (!length) return Fail("malformed response: " + length.error());
    if (*length >= 0) {
      uint64_t left = static_cast<uint64_t>(*length);
      for (;;) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size()));
        if (Status taken = take(std::string_view(buffer_).substr(0, now)); !taken) return taken;
        buffer_.erase(0, now);
        left -= now;
        if (left == 0) return {};
        if (Status read = ReadMore("the response body", &closed); !read) return read;
        if (closed) {
          return Fail("connection closed after " + std::to_string(*length - static_cast<int64_t>(left)) + " of " +
                      std::to_string(*length) + " body bytes");
        }
      }
    }
  }

  // No length given: the body runs until the server closes the connection.
  for (;;) {
    if (Status taken = take(buffer_); !taken) return taken;
    buffer_.clear();
    if (Status read = ReadMore("the response body", &closed); !read) return read;
    if (closed) return {};
  }
}

Result<HttpResponse> Exchange::Run(bool stop_at_redirect) {
  if (Status checked = CheckRequestHead(request_); !checked) return Fail(checked.error());
  if (Status connected = Connect(); !connected) return MakeError(connected.error());
  Status sent = SendRequest();
  if (!sent && (send_timed_out_ || (abort_ && abort_->Aborted()))) return MakeError(sent.error());
  HttpResponse response;
  // A server may answer (say 413) and close before taking the whole body: its
  // answer then says more than our failed send.
  if (Status head = ReadHead(&response); !head) return MakeError(sent ? head.error() : sent.error());
  if (stop_at_redirect && IsRedirectStatus(response.status) && !FindHeader(response.headers, "Location").empty()) {
    return response;
  }
  if (request_.on_head && !request_.on_head(response)) return Fail("stopped by the receiver");
  BodyReceiver receiver(request_, sink_, &response.body);
  if (Status body = ReadBody(response, receiver); !body) return MakeError(body.error());
  return response;
}

}  // namespace

Result<HttpResponse> SocketHttpSendOnce(const HttpRequest& request, const Url& url, bool stop_at_redirect,
                                        const HttpBodySink& sink, HttpAbort* abort) {
  Exchange exchange(request, url, sink, abort);
  return exchange.Run(stop_at_redirect);
}
