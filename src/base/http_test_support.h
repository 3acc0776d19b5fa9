// Helpers for the HTTP tests: a raw client that speaks bytes to a server, and a
// raw server that runs a script on each connection, so tests can produce
// exactly the misbehaviour they need. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http_wire.h"
#include "base/socket.h"

namespace http_test {

// Generous bound that only catches a hang; tests never depend on speed.
constexpr int kHangMs = 5000;

inline SocketPtr Connect(int port) {
  Result<SocketPtr> socket = ConnectTcp("127.0.0.1", port, kHangMs);
  EXPECT_TRUE(socket.ok()) << (socket.ok() ? "" : socket.error());
  return socket.ok() ? std::move(*socket) : nullptr;
}

inline void Send(Socket& socket, std::string_view bytes) {
  EXPECT_EQ(socket.SendAll(bytes, kHangMs).kind, SocketIo::kOk);
}

// Everything until the peer closes (or kHangMs of silence).
inline std::string ReadToClose(Socket& socket) {
  std::string all;
  char buffer[16384];
  for (;;) {
    const SocketIo io = socket.Receive(buffer, sizeof buffer, kHangMs);
    if (io.kind != SocketIo::kOk) {
      EXPECT_NE(io.kind, SocketIo::kTimedOut) << "the peer neither sent nor closed";
      return all;
    }
    all.append(buffer, io.bytes);
  }
}

struct RawResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  bool complete = false;
};

// Reads one response (Content-Length or chunked) from `socket`; `buffer` keeps
// bytes that belong to the next one.
inline RawResponse ReadResponse(Socket& socket, std::string& buffer) {
  RawResponse response;
  char chunk[16384];
  const auto more = [&] {
    const SocketIo io = socket.Receive(chunk, sizeof chunk, kHangMs);
    if (io.kind != SocketIo::kOk) return false;
    buffer.append(chunk, io.bytes);
    return true;
  };
  size_t end;
  while ((end = FindHeadEnd(buffer)) == std::string::npos) {
    if (!more()) return response;
  }
  Result<HttpHead> head = ParseHead(std::string_view(buffer).substr(0, end));
  buffer.erase(0, end);
  if (!head.ok() || head->start_line.size() < 12) return response;
  response.status = std::stoi(head->start_line.substr(9, 3));
  response.headers = head->headers;
  if (IsChunked(response.headers)) {
    ChunkedDecoder decoder;
    for (;;) {
      size_t used = 0;
      const auto outcome = decoder.Feed(buffer, &used, [&](std::string_view data) {
        response.body.append(data);
        return true;
      });
      buffer.erase(0, used);
      if (outcome != ChunkedDecoder::Outcome::kOk) return response;
      if (decoder.done()) break;
      if (!more()) return response;
    }
  } else {
    const Result<int64_t> length = ParseContentLength(response.headers);
    const size_t want = length.ok() && *length > 0 ? static_cast<size_t>(*length) : 0;
    while (buffer.size() < want) {
      if (!more()) return response;
    }
    response.body = buffer.substr(0, want);
    buffer.erase(0, want);
  }
  response.complete = true;
  return response;
}

// A loopback server that hands each accepted connection to `script` on its
// own thread. Stop() (or the destructor) interrupts the connections and joins.
class RawServer {
 public:
  explicit RawServer(std::function<void(Socket&)> script) : script_(std::move(script)) {
    Result<SocketPtr> listener = ListenLoopback(0);
    EXPECT_TRUE(listener.ok());
    if (!listener.ok()) return;
    listener_ = std::move(*listener);
    port_ = listener_->LocalPort();
    acceptor_ = std::thread([this] {
      std::string error;
      while (!listener_->Interrupted()) {
        SocketPtr socket = listener_->Accept(100, &error);
        if (!socket) continue;
        std::lock_guard lock(mutex_);
        Socket* raw = socket.get();
        sockets_.push_back(std::move(socket));
        threads_.emplace_back([this, raw] { script_(*raw); });
      }
    });
  }
  ~RawServer() { Stop(); }
  void Stop() {
    if (!listener_ || !acceptor_.joinable()) return;
    listener_->Interrupt();
    acceptor_.join();
    for (auto& socket : sockets_) socket->Interrupt();
    for (auto& thread : threads_) thread.join();
  }
  int port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  std::function<void(Socket&)> script_;
  SocketPtr listener_;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<SocketPtr> sockets_;
  std::vector<std::thread> threads_;
};

// Reads a request head from a raw server's connection (body not read).
inline std::string ReadRequestHead(Socket& socket) {
  std::string buffer;
  char chunk[4096];
  while (FindHeadEnd(buffer) == std::string::npos) {
    const SocketIo io = socket.Receive(chunk, sizeof chunk, kHangMs);
    if (io.kind != SocketIo::kOk) break;
    buffer.append(chunk, io.bytes);
  }
  return buffer;
}

// Waits (up to timeout_ms) until `done` is true.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kHangMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace http_test
