#include "base/http_client.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "base/http_server.h"
#include "base/http_test_support.h"

using namespace http_test;

namespace {

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return text;
}

// A server for the client: echoes, streams, redirects and reports what it got.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<int> port = server_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
      Handle(request, writer);
    });
    ASSERT_TRUE(port.ok()) << port.error();
    base_ = "http://127.0.0.1:" + std::to_string(*port);
  }

  void Handle(const HttpServerRequest& request, HttpResponseWriter& writer) {
    {
      std::lock_guard lock(mutex_);
      last_ = request;
    }
    if (request.path == "/echo") {
      writer.Send(200, "application/octet-stream", request.body,
                  {{"X-Method", request.method}, {"X-Auth", request.Header("Authorization")}});
    } else if (request.path == "/stream") {
      // The body in pieces with chunked framing, one Write per piece.
      const size_t piece = std::stoul(request.QueryParam("piece"));
      const std::string body = Pattern(std::stoul(request.QueryParam("size")));
      writer.Begin(200, {{"Content-Type", "application/octet-stream"}});
      for (size_t at = 0; at < body.size(); at += piece) writer.Write(std::string_view(body).substr(at, piece));
      writer.End();
    } else if (request.path == "/redirect") {
      writer.Send(std::stoi(request.QueryParam("status")), "text/plain", "moving",
                  {{"Location", request.QueryParam("to")}});
    } else if (request.path == "/loop") {
      writer.Send(302, "text/plain", "", {{"Location", "/loop"}});
    } else {
      writer.Send(404, "text/plain", "no such path");
    }
  }

  HttpServerRequest Last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

  HttpServer server_;
  std::string base_;
  std::mutex mutex_;
  HttpServerRequest last_;
};

TEST_F(ClientTest, SendsAndReceivesBodiesOfAnySize) {
  struct Case {
    const char* method;
    size_t size;
  } cases[] = {{"GET", 0}, {"POST", 0}, {"POST", 1}, {"PUT", 100'000}, {"POST", 6u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.size));
    HttpRequest request;
    request.method = c.method;
    request.url = base_ + "/echo";
    request.body = Pattern(c.size);
    request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
    Result<HttpResponse> response = HttpSend(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reason, "OK");
    EXPECT_EQ(FindHeader(response->headers, "x-method"), c.method);
    EXPECT_EQ(FindHeader(response->headers, "X-Auth"), "Bearer k");
    EXPECT_TRUE(response->body == request.body) << response->body.size() << " bytes back";
    EXPECT_EQ(Last().Header("Content-Type"), "application/json");
  }
}

TEST_F(ClientTest, ChunkedBodyReachesTheSinkPieceByPiece) {
  const size_t size = 5u << 20;
  HttpRequest request;
  request.url = base_ + "/stream?size=" + std::to_string(size) + "&piece=100000";
  std::string received;
  size_t calls = 0;
  Result<HttpResponse> response = HttpSend(request, [&](std::string_view bytes) {
    received.append(bytes);
    ++calls;
    return true;
  });
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_TRUE(response->body.empty());
  EXPECT_TRUE(received == Pattern(size));
  EXPECT_GT(calls, 1u);

  // Collected without a sink, the same body; past the limit, an error.
  Result<HttpResponse> collected = HttpSend(request);
  ASSERT_TRUE(collected.ok()) << collected.error();
  EXPECT_TRUE(collected->body == received);
  request.max_body_bytes = size - 1;
  Result<HttpResponse> too_big = HttpSend(request);
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().find("larger than"), std::string::npos) << too_big.error();

  // A sink that says stop ends the request with an error.
  Result<HttpResponse> stopped = HttpSend(request, [](std::string_view) { return false; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_NE(stopped.error().find("stopped by the receiver"), std::string::npos) << stopped.error();
}

// The head handler sees the final answer (not the redirect before it) ahead of
// any body byte, and can refuse the body.
TEST_F(ClientTest, TheHeadComesBeforeTheBodyAndCanRefuseIt) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    HttpRequest request;
    request.url = base_ + "/redirect?status=307&to=/echo";
    request.method = "POST";
    request.body = "payload";
    request.max_redirects = 1;
    std::vector<std::string> events;
    request.on_head = [&](const HttpResponse& head) {
      events.push_back("head " + std::to_string(head.status) + " " + FindHeader(head.headers, "X-Method"));
      return accept;
    };
    Result<HttpResponse> response = HttpSend(request, [&](std::string_view bytes) {
      events.push_back("body " + std::string(bytes));
      return true;
    });
    if (accept) {
      ASSERT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(events, (std::vector<std::string>{"head 200 POST", "body payload"}));
    } else {
      ASSERT_FALSE(response.ok());
      EXPECT_NE(response.error().find("stopped by the receiver"), std::string::npos) << response.error();
      EXPECT_EQ(events, std::vector<std::string>{"head 200 POST"});
    }
  }
}

TEST_F(ClientTest, FollowsRedirectsWithinTheLimit) {
  HttpServer other;  // another host:port, where credentials must not go
  HttpHeaders other_saw;
  std::mutex other_mutex;
  Result<int> other_port = other.Start(0, [&](const HttpServerRequest& request, HttpResponseWriter& writer) {
    std::lock_guard lock(other_mutex);
    other_saw = request.headers;
    writer.Send(200, "text/plain", "other " + request.method + " " + request.body);
  });
  ASSERT_TRUE(other_port.ok());
  const std::string other_url = "http://localhost:" + std::to_string(*other_port) + "/landed";

  struct Case {
    std::string path;
    const char* method;
    int max_redirects;
    int status;         // 0: an error
    std::string body;   // or a part of the error
    const char* final_method = "";  // the method the echo saw
  } cases[] = {
      {"/redirect?status=302&to=/echo", "GET", 1, 200, "", "GET"},
      {"/redirect?status=302&to=/echo", "GET", 0, 302, "moving"},
      {"/redirect?status=307&to=echo", "POST", 1, 200, "payload", "POST"},
      {"/redirect?status=308&to=/echo", "PUT", 1, 200, "payload", "PUT"},
      {"/redirect?status=303&to=/echo", "POST", 1, 200, "", "GET"},
      {"/redirect?status=301&to=/echo", "POST", 1, 200, "", "GET"},
      {"/redirect?status=307&to=" + other_url, "POST", 2, 200, "other POST payload"},
      {"/loop", "GET", 3, 0, "more than 3 redirects"},
      {"/redirect?status=302&to=ftp://x/y", "GET", 1, 0, "unsupported scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.method);
    HttpRequest request;
    request.method = c.method;
    request.url = base_ + c.path;
    request.body = std::string(c.method) == "GET" ? "" : "payload";
    request.max_redirects = c.max_redirects;
    request.headers = {{"Authorization", "Bearer secret"}, {"api-key", "k1"}, {"X-Api-Key", "k2"}, {"X-Other", "kept"}};
    Result<HttpResponse> response = HttpSend(request);
    if (c.status == 0) {
      ASSERT_FALSE(response.ok());
      EXPECT_NE(response.error().find(c.body), std::string::npos) << response.error();
      continue;
    }
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    if (*c.final_method) {
      // Same server: the credentials went along.
      EXPECT_EQ(FindHeader(response->headers, "X-Auth"), "Bearer secret");
      EXPECT_EQ(FindHeader(response->headers, "X-Method"), c.final_method);
    }
  }
  std::lock_guard lock(other_mutex);
  EXPECT_EQ(FindHeader(other_saw, "Authorization"), "");
  EXPECT_EQ(FindHeader(other_saw, "api-key"), "");
  EXPECT_EQ(FindHeader(other_saw, "x-api-key"), "");
  EXPECT_EQ(FindHeader(other_saw, "X-Other"), "kept");
}

TEST_F(ClientTest, ServerSentEventsArriveBeforeTheStreamEnds) {
  HttpServer events;
  std::mutex mutex;
  std::condition_variable changed;
  bool client_saw_first = false;
  bool seen_while_open = false;
  Result<int> port = events.Start(0, [&](const HttpServerRequest&, HttpResponseWriter& writer) {
    writer.Begin(200, {{"Content-Type", "text/event-stream"}});
    writer.Write(": keep-alive comment\n\nevent: progress\ndata: {\"n\":1}\r\ndata: second line\r\n\r\n");
    // Hold the stream open until the client has seen the event (or give up).
    std::unique_lock lock(mutex);
    seen_while_open = changed.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return client_saw_first; });
    lock.unlock();
    writer.Write("data: done\n\n");
    writer.End();
  });
  ASSERT_TRUE(port.ok());

  std::vector<SseEvent> seen;
  SseParser parser([&](const SseEvent& event) {
    seen.push_back(event);
    std::lock_guard lock(mutex);
    client_saw_first = true;
    changed.notify_all();
    return true;
  });
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(*port) + "/events";
  Result<HttpResponse> response = HttpSend(request, [&](std::string_view bytes) { return parser.Feed(bytes); });
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_TRUE(seen_while_open);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, "progress");
  EXPECT_EQ(seen[0].data, "{\"n\":1}\nsecond line");
  EXPECT_EQ(seen[1].event, "message");
  EXPECT_EQ(seen[1].data, "done");
}

// What a deliberately broken server does on its connection, and what the client must report.
struct Misbehaviour {
  const char* name;
  std::function<void(Socket&)> script;
  std::string error;  // empty: success expected with `body`
  std::string body;
};

void SendThenHold(Socket& socket, std::string_view bytes) {
  ReadRequestHead(socket);
  socket.SendAll(bytes, kHangMs);
  char buffer[256];
  // Hold the connection open until the client gives up (or the test ends).
  while (socket.Receive(buffer, sizeof buffer, kHangMs).kind == SocketIo::kOk) {
  }
}

void SendThenClose(Socket& socket, std::string_view bytes) {
  ReadRequestHead(socket);
  socket.SendAll(bytes, kHangMs);
  socket.ShutdownWrite();
}

TEST(ClientMisbehavingServers, ErrorsNameTheOperationAndNeverPassForSuccess) {
  const Misbehaviour cases[] = {
      {"headers never come", [](Socket& s) { SendThenHold(s, ""); }, "read timed out after 300 ms", ""},
      {"headers stop halfway", [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nContent-Le"); },
       "read timed out after 300 ms", ""},
      {"stall mid-stream", [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"); },
       "read timed out after 300 ms", ""},
      {"Content-Length longer than sent, held open",
       [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"); },
       "read timed out after 300 ms", ""},
      {"Content-Length longer than sent, closed",
       [](Socket& s) { SendThenClose(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"); },
       "connection closed after 5 of 100 body bytes", ""},
      {"dropped inside a chunk",
       [](Socket& s) { SendThenClose(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"); },
       "connection closed inside the chunked body", ""},
      {"dropped before the last chunk",
       [](Socket& s) { SendThenClose(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"); },
       "connection closed inside the chunked body", ""},
      {"chunk size not hex",
       [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\nabc\r\n0\r\n\r\n"); },
       "malformed chunk size \"xyz\"", ""},
      {"chunk size overflows",
       [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n"); },
       "malformed chunk size", ""},
      {"chunk longer than its size",
       [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"); },
       "chunk data not followed by a line end", ""},
      {"status line garbage", [](Socket& s) { SendThenHold(s, "HTPT/1.1 200 OK\r\n\r\n"); }, "malformed status line", ""},
      {"status code not a number", [](Socket& s) { SendThenHold(s, "HTTP/1.1 2x0 OK\r\n\r\n"); }, "malformed status line", ""},
      {"header without colon", [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nbroken\r\n\r\n"); }, "header line without a colon", ""},
      {"bad Content-Length", [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n"); },
       "malformed Content-Length", ""},
      {"closed before answering", [](Socket& s) { SendThenClose(s, ""); }, "connection closed before a response", ""},
      {"endless headers", [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nX: " + std::string(70'000, 'a')); },
       "response headers larger than 64 KB", ""},
      // Success cases that take the less common paths.
      {"body until close", [](Socket& s) { SendThenClose(s, "HTTP/1.1 200 OK\r\n\r\nuntil the end"); }, "", "until the end"},
      {"interim 100 answer, bare LF lines, trailer",
       [](Socket& s) { SendThenClose(s, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\nX-T: 1\n\n"); },
       "", "abc"},
      {"extra bytes after Content-Length are ignored",
       [](Socket& s) { SendThenHold(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"); }, "", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.script);
    HttpRequest request;
    request.url = server.url("/x?key=secret");
    request.read_timeout_ms = 300;
    Result<HttpResponse> response = HttpSend(request);
    if (c.error.empty()) {
      ASSERT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(response->body, c.body);
      continue;
    }
    ASSERT_FALSE(response.ok()) << "body: " << response->body;
    const std::string prefix = "HTTP GET " + server.url("/x?...") + ": ";
    EXPECT_EQ(response.error().substr(0, prefix.size()), prefix) << response.error();
    EXPECT_NE(response.error().find(c.error), std::string::npos) << response.error();
    EXPECT_EQ(response.error().find("secret"), std::string::npos) << response.error();
  }
}

TEST(ClientMisbehavingServers, SlowButSteadyHeadersAreNotATimeOut) {
  RawServer server([](Socket& s) {
    ReadRequestHead(s);
    // Each piece comes well within the read time-out; the whole takes longer.
    for (const char* piece : {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n", "ok"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      s.SendAll(piece, kHangMs);
    }
  });
  HttpRequest request;
  request.url = server.url();
  request.read_timeout_ms = 1000;
  Result<HttpResponse> response = HttpSend(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->body, "ok");
}

TEST(ClientMisbehavingServers, ALargeBodyTheServerDoesNotReadTimesOutOnWrite) {
  RawServer server([](Socket& s) {
    char buffer[16];
    s.Receive(buffer, sizeof buffer, kHangMs);  // takes a few bytes, then reads no more
    while (!s.Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  HttpRequest request;
  request.method = "POST";
  request.url = server.url();
  request.body = std::string(64u << 20, 'x');  // more than the socket buffers hold
  request.write_timeout_ms = 300;
  request.read_timeout_ms = 300;
  Result<HttpResponse> response = HttpSend(request);
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("write timed out after 300 ms"), std::string::npos) << response.error();
}

TEST(ClientAbort, AStalledStreamEndsPromptlyWhenAbortedFromAnotherThread) {
  RawServer server([](Socket& s) {
    SendThenHold(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
  });
  HttpAbort abort;
  std::atomic<bool> got_data{false};
  std::thread stopper([&] {
    WaitUntil([&] { return got_data.load(); });
    abort.Abort();
  });
  HttpRequest request;
  request.url = server.url("/stall");
  request.read_timeout_ms = 4 * kHangMs;  // only the abort can end this in time
  const auto start = std::chrono::steady_clock::now();
  Result<HttpResponse> response = HttpSend(
      request,
      [&](std::string_view bytes) {
        EXPECT_EQ(bytes, "first");
        got_data = true;
        return true;
      },
      &abort);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "HTTP GET " + server.url("/stall") + ": aborted");
  EXPECT_LT(took, std::chrono::milliseconds(kHangMs));

  // An aborted handle fails the next request at once, until Reset.
  Result<HttpResponse> again = HttpSend(request, {}, &abort);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("aborted"), std::string::npos);
  abort.Reset();
  EXPECT_FALSE(abort.Aborted());
}

TEST(ClientErrors, BadRequestsFailBeforeAnythingIsSent) {
  std::atomic<int> connections{0};
  RawServer server([&](Socket&) { ++connections; });
  struct Case {
    std::string url;
    HttpHeaders headers;
    std::string method;
    std::string error;
  } cases[] = {
      {server.url(), {{"X-Evil", "a\r\nInjected: 1"}}, "GET", "control character in the value of header X-Evil"},
      {server.url(), {{"Bad Name", "x"}}, "GET", "invalid header name"},
      {server.url(), {}, "GE T", "invalid method"},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/a\nb", {}, "GET", "malformed URL"},
      {"ftp://127.0.0.1/x", {}, "GET", "unsupported scheme \"ftp\""},
      {"127.0.0.1/x", {}, "GET", "no scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    HttpRequest request;
    request.url = c.url;
    request.headers = c.headers;
    request.method = c.method;
    Result<HttpResponse> response = HttpSend(request);
    ASSERT_FALSE(response.ok());
    EXPECT_NE(response.error().find(c.error), std::string::npos) << response.error();
  }
  EXPECT_EQ(connections.load(), 0);
}

TEST(ClientErrors, RefusedConnectionIsReported) {
  int port = 0;
  {
    RawServer closed([](Socket&) {});
    port = closed.port();
  }  // nobody listens there any more
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  request.connect_timeout_ms = 2000;
  Result<HttpResponse> response = HttpSend(request);
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << response.error();
}

}  // namespace
