#include "base/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <vector>
#include <thread>
#include <chrono>
#include <stdexcept>

#include "base/http_test_support.h"

using namespace http_test;

namespace {

// Answers "<method> <path> <body>" and honours a few paths that misbehave.
void EchoHandler(const HttpServerRequest& request, HttpResponseWriter& writer) {
  if (request.path == "/throw") throw std::runtime_error("handler bug");
  if (request.path == "/silent") return;
  if (request.path == "/half") {
    writer.Begin(200, {{"Content-Type", "text/plain"}});
    writer.Write("started");
    return;  // the server ends the stream
  }
  writer.Send(200, "text/plain", request.method + " " + request.path + " " + request.body);
}

class ServerTest : public ::testing::Test {
 protected:
  void StartWith(HttpHandler handler, HttpServerLimits limits = {}) {
    server_.SetLimits(limits);
    Result<int> port = server_.Start(0, std::move(handler));
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    ASSERT_GT(port_, 0);
    EXPECT_EQ(server_.Port(), port_);
  }

  HttpServer server_;
  int port_ = 0;
};

TEST_F(ServerTest, KeepAliveServesPipelinedRequestsOnOneConnection) {
  StartWith(EchoHandler);
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  // Two requests in one write, the second with a body; then a third after the answers.
  Send(*socket,
       "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
       "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
  std::string buffer;
  RawResponse first = ReadResponse(*socket, buffer);
  RawResponse second = ReadResponse(*socket, buffer);
  EXPECT_EQ(first.body, "GET /a ");
  EXPECT_EQ(second.body, "POST /b hello");
  Send(*socket, "\r\nPUT /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: t\r\n\r\n");
  RawResponse third = ReadResponse(*socket, buffer);
  EXPECT_TRUE(third.complete);
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body, "PUT /c hello world");
  EXPECT_EQ(FindHeader(third.headers, "Connection"), "");
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  StartWith(EchoHandler);
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  Send(*socket, "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  std::string buffer;
  RawResponse interim = ReadResponse(*socket, buffer);
  EXPECT_EQ(interim.status, 100);
  Send(*socket, "data");
  RawResponse final_answer = ReadResponse(*socket, buffer);
  EXPECT_EQ(final_answer.status, 200);
  EXPECT_EQ(final_answer.body, "POST /up data");
}

TEST_F(ServerTest, ConnectionCloseAndHttp10EndTheConnection) {
  StartWith(EchoHandler);
  struct Case {
    const char* request;
    const char* connection_header;
  } cases[] = {
      {"GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "close"},
      {"GET /x HTTP/1.0\r\n\r\n", "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    SocketPtr socket = Connect(port_);
    ASSERT_TRUE(socket);
    Send(*socket, c.request);
    std::string buffer;
    RawResponse response = ReadResponse(*socket, buffer);
    EXPECT_EQ(response.body, "GET /x ");
    EXPECT_EQ(FindHeader(response.headers, "Connection"), c.connection_header);
    EXPECT_EQ(ReadToClose(*socket), "");  // closed after the answer
  }
}

TEST_F(ServerTest, MalformedOrOversizedRequestsAreAnsweredAndClosed) {
  HttpServerLimits limits;
  limits.max_head_bytes = 1024;
  limits.max_body_bytes = 4096;
  StartWith(EchoHandler, limits);
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\n\r\n", 400},  // no Host
      {"GET /x HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
      {"GET /x HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"GET x HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n", 400},
      {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n", 413},
      {"POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'a') +
           "\r\n10\r\n" + std::string(16, 'b') + "\r\n0\r\n\r\n",
       413},
      {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", 431},
      {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a'), 431},  // head never ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    SocketPtr socket = Connect(port_);
    ASSERT_TRUE(socket);
    Send(*socket, c.request);
    const std::string answer = ReadToClose(*socket);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
}

TEST_F(ServerTest, TheHeadCheckRefusesBeforeAnyBodyIsRead) {
  HttpServerLimits limits;
  // A read time-out far past the test's: only a refusal that does not wait
  // for the body answers in time.
  limits.read_timeout_ms = 600'000;
  limits.check_head = [](const HttpServerRequest& head) { return head.path == "/open" ? 0 : 403; };
  std::atomic<int> handled{0};
  StartWith([&](const HttpServerRequest& request, HttpResponseWriter& writer) {
    ++handled;
    EchoHandler(request, writer);
  }, limits);
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  // A body announced and never sent.
  Send(*socket, "POST /closed HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
  const std::string answer = ReadToClose(*socket);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 403");
  EXPECT_EQ(handled, 0);

  SocketPtr open = Connect(port_);
  ASSERT_TRUE(open);
  Send(*open, "POST /open HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
  EXPECT_NE(ReadToClose(*open).find("POST /open hi"), std::string::npos);
}

TEST_F(ServerTest, ConnectionsPastTheLimitAreClosedUnanswered) {
  HttpServerLimits limits;
  limits.max_connections = 2;
  StartWith(EchoHandler, limits);
  // Two kept-alive connections, each seen served so both hold their threads.
  std::vector<SocketPtr> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(Connect(port_));
    ASSERT_TRUE(held.back());
    Send(*held.back(), "GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string buffer;
    EXPECT_EQ(ReadResponse(*held.back(), buffer).status, 200);
  }
  SocketPtr third = Connect(port_);
  ASSERT_TRUE(third);
  // The server may already have closed it: the send's outcome does not matter.
  third->SendAll("GET /third HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", kHangMs);
  EXPECT_EQ(ReadToClose(*third), "");
  // A connection that ends makes room again.
  held.pop_back();
  std::string answer;
  for (int attempt = 0; attempt < 600 && answer.empty(); ++attempt) {
    SocketPtr next = Connect(port_);
    ASSERT_TRUE(next);
    next->SendAll("GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", kHangMs);
    answer = ReadToClose(*next);
    if (answer.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(answer.find("GET /next"), std::string::npos);
}

TEST_F(ServerTest, HandlerFaultsBecome500OrAnEndedStream) {
  StartWith(EchoHandler);
  struct Case {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/throw", 500, "The handler failed.\n"},
      {"/silent", 500, "The handler gave no answer.\n"},
      {"/half", 200, "started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SocketPtr socket = Connect(port_);
    ASSERT_TRUE(socket);
    Send(*socket, std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string buffer;
    RawResponse response = ReadResponse(*socket, buffer);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
  }
  // The server still serves after the faults.
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  Send(*socket, "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string buffer;
  EXPECT_EQ(ReadResponse(*socket, buffer).body, "GET /ok ");
}

TEST_F(ServerTest, HeadAnswersCarryTheLengthButNoBody) {
  StartWith(EchoHandler);
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  Send(*socket, "HEAD /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answer = ReadToClose(*socket);
  EXPECT_NE(answer.find("Content-Length: 8\r\n"), std::string::npos);  // "HEAD /x "
  EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
}

TEST_F(ServerTest, PathIsDecodedAndQueryParametersAreFound) {
  HttpServerRequest seen;
  std::mutex mutex;
  StartWith([&](const HttpServerRequest& request, HttpResponseWriter& writer) {
    std::lock_guard lock(mutex);
    seen = request;
    writer.Send(204, "", "");
  });
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  Send(*socket, "GET /a%20b/c?x=1&name=J%C3%BCrg+en&flag&bad=%zz HTTP/1.1\r\nHost: x\r\nX-Two:  spaced  \r\n\r\n");
  std::string buffer;
  EXPECT_EQ(ReadResponse(*socket, buffer).status, 204);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.path, "/a b/c");
  EXPECT_EQ(seen.target, "/a%20b/c?x=1&name=J%C3%BCrg+en&flag&bad=%zz");
  EXPECT_EQ(seen.QueryParam("x"), "1");
  EXPECT_EQ(seen.QueryParam("name"), "Jürg en");
  EXPECT_EQ(seen.QueryParam("flag"), "");
  EXPECT_EQ(seen.QueryParam("bad"), "%zz");
  EXPECT_EQ(seen.QueryParam("missing"), "");
  EXPECT_EQ(seen.Header("x-two"), "spaced");
}

TEST_F(ServerTest, ResponseHeadersCannotBeSplit) {
  StartWith([](const HttpServerRequest&, HttpResponseWriter& writer) {
    writer.Send(200, "text/plain", "x", {{"X-Good", "1"}, {"X-Evil", "a\r\nSet-Cookie: b"}, {"Bad Name", "c"}});
  });
  SocketPtr socket = Connect(port_);
  ASSERT_TRUE(socket);
  Send(*socket, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string answer = ReadToClose(*socket);
  EXPECT_NE(answer.find("X-Good: 1\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(answer.find("Bad Name"), std::string::npos);
}

TEST_F(ServerTest, WriteReportsAClientThatWentAway) {
  std::mutex mutex;
  std::condition_variable changed;
  bool handler_done = false;
  bool write_failed = false;
  StartWith([&](const HttpServerRequest&, HttpResponseWriter& writer) {
    writer.Begin(200, {{"Content-Type", "text/event-stream"}});
    const std::string piece(4096, 'x');
    bool ok = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (ok && std::chrono::steady_clock::now() < deadline) {
      ok = writer.Write(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    write_failed = !ok && writer.Closed();
    handler_done = true;
    changed.notify_all();
  });
  {
    SocketPtr socket = Connect(port_);
    ASSERT_TRUE(socket);
    Send(*socket, "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
    char first[16];
    EXPECT_EQ(socket->Receive(first, sizeof first, kHangMs).kind, SocketIo::kOk);
  }  // the client closes mid-stream
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(2 * kHangMs), [&] { return handler_done; }));
  EXPECT_TRUE(write_failed);
}

TEST_F(ServerTest, AnIdleStreamSeesItsClientLeaveWithoutWriting) {
  std::atomic<bool> streaming{false};
  std::atomic<bool> saw_gone{false};
  std::atomic<int> writes_after_start{0};
  StartWith([&](const HttpServerRequest&, HttpResponseWriter& writer) {
    writer.Begin(200, {{"Content-Type", "text/event-stream"}});
    writer.Write("data: one\n\n");
    streaming = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kHangMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (writer.ClientGone()) {
        saw_gone = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writes_after_start += writer.Write("data: late\n\n") ? 1 : 0;
  });
  {
    SocketPtr socket = Connect(port_);
    ASSERT_TRUE(socket);
    Send(*socket, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return streaming.load(); }));
    // Bytes the client sends meanwhile are kept, not taken for its end.
    Send(*socket, "GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(saw_gone.load());
  }  // the client closes while the stream is idle
  EXPECT_TRUE(WaitUntil([&] { return saw_gone.load(); }));
  EXPECT_EQ(writes_after_start.load(), 0);
}

TEST_F(ServerTest, StopEndsIdleAndStreamingConnections) {
  std::atomic<bool> streaming{false};
  std::atomic<bool> stream_saw_close{false};
  StartWith([&](const HttpServerRequest& request, HttpResponseWriter& writer) {
    if (request.path != "/events") {
      writer.Send(200, "text/plain", "hi");
      return;
    }
    writer.Begin(200, {{"Content-Type", "text/event-stream"}});
    writer.Write("data: one\n\n");
    streaming = true;
    // An event source that waits between writes checks Closed().
    while (!writer.Closed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stream_saw_close = true;
  });
  SocketPtr idle = Connect(port_);
  SocketPtr stream = Connect(port_);
  ASSERT_TRUE(idle && stream);
  Send(*idle, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string buffer;
  EXPECT_EQ(ReadResponse(*idle, buffer).body, "hi");  // now idle, kept alive
  Send(*stream, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(WaitUntil([&] { return streaming.load(); }));

  const auto start = std::chrono::steady_clock::now();
  server_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kHangMs));
  EXPECT_TRUE(stream_saw_close);
  EXPECT_EQ(server_.Port(), 0);
  EXPECT_EQ(ReadToClose(*idle), "");
  ReadToClose(*stream);  // ends (closed), whatever of the stream was still in flight
  server_.Stop();        // a second Stop does nothing
}

TEST_F(ServerTest, PortIsExclusive) {
  StartWith(EchoHandler);
  HttpServer second;
  Result<int> taken = second.Start(port_, EchoHandler);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().find(std::to_string(port_)), std::string::npos) << taken.error();
  Result<int> again = server_.Start(0, EchoHandler);
  EXPECT_FALSE(again.ok());  // already serving
}

// A server that closed its connections leaves them waiting out TIME_WAIT on
// its port; a restarted server (a crashed model server started again) must
// still get the port.
TEST_F(ServerTest, StartsAgainOnItsPortRightAfterClosingConnections) {
  StartWith(EchoHandler);
  const int port = port_;
  SocketPtr socket = Connect(port);
  ASSERT_TRUE(socket);
  Send(*socket, "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(ReadToClose(*socket).find("GET /x"), std::string::npos);  // the server closed first
  server_.Stop();
  Result<int> again = server_.Start(port, EchoHandler);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, port);
}

}  // namespace
