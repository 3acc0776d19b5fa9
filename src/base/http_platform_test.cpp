// The system transport (libcurl natively, WinHTTP on Windows) is what https://
// uses; here it talks plain http:// to our loopback server so the same checks
// run on both builds without certificates.
#include <gtest/gtest.h>

#include "base/http_server.h"
#include "base/http_test_support.h"
#include "base/http_transport.h"

using namespace http_test;

namespace {

Result<HttpResponse> PlatformSend(const HttpRequest& request, const HttpBodySink& sink = {},
                                  bool stop_at_redirect = false, HttpAbort* abort = nullptr) {
  Result<Url> url = ParseUrl(request.url);
  EXPECT_TRUE(url.ok());
  if (!url.ok()) return MakeError(url.error());
  return PlatformHttpSendOnce(request, *url, stop_at_redirect, sink, abort);
}

class PlatformTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<int> port = server_.Start(0, [](const HttpServerRequest& request, HttpResponseWriter& writer) {
      if (request.path == "/moved") {
        writer.Send(302, "text/plain", "moved body", {{"Location", "/elsewhere"}});
        return;
      }
      if (request.path == "/chunked") {
        writer.Begin(201, {{"X-Kind", "chunked"}});
        for (int i = 0; i < 50; ++i) writer.Write(std::string(40'000, static_cast<char>('a' + i % 26)));
        writer.End();
        return;
      }
      writer.Send(200, "text/plain", request.method + ":" + request.Header("X-Token") + ":" + request.body,
                  {{"X-Length", std::to_string(request.body.size())}});
    });
    ASSERT_TRUE(port.ok()) << port.error();
    base_ = "http://127.0.0.1:" + std::to_string(*port);
  }

  HttpServer server_;
  std::string base_;
};

TEST_F(PlatformTransportTest, CarriesMethodHeadersAndBodiesBothWays) {
  struct Case {
    const char* method;
    size_t size;
  } cases[] = {{"GET", 0}, {"POST", 10}, {"PUT", 3u << 20}, {"DELETE", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    HttpRequest request;
    request.method = c.method;
    request.url = base_ + "/echo";
    request.headers = {{"X-Token", "t1"}};
    request.body = std::string(c.size, 'q');
    Result<HttpResponse> response = PlatformSend(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->reason, "OK");
    EXPECT_EQ(FindHeader(response->headers, "X-Length"), std::to_string(c.size));
    EXPECT_TRUE(response->body == std::string(c.method) + ":t1:" + request.body);
  }
}

TEST_F(PlatformTransportTest, ChunkedBodyGoesToTheSink) {
  HttpRequest request;
  request.url = base_ + "/chunked";
  std::string received;
  Result<HttpResponse> response = PlatformSend(request, [&](std::string_view bytes) {
    received.append(bytes);
    return true;
  });
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(FindHeader(response->headers, "X-Kind"), "chunked");
  ASSERT_EQ(received.size(), 50u * 40'000);
  EXPECT_EQ(received.substr(40'000 * 49, 3), "xxx");
}

TEST_F(PlatformTransportTest, RedirectsAreLeftToTheCaller) {
  HttpRequest request;
  request.url = base_ + "/moved";
  Result<HttpResponse> stopped = PlatformSend(request, {}, /*stop_at_redirect=*/true);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped->status, 302);
  EXPECT_EQ(FindHeader(stopped->headers, "Location"), "/elsewhere");
  EXPECT_EQ(stopped->body, "");
  Result<HttpResponse> whole = PlatformSend(request);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->status, 302);
  EXPECT_EQ(whole->body, "moved body");
}

TEST_F(PlatformTransportTest, TheHeadComesBeforeTheBodyAndCanRefuseIt) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    HttpRequest request;
    request.url = base_ + "/chunked";
    std::vector<std::string> events;
    request.on_head = [&](const HttpResponse& head) {
      events.push_back("head " + std::to_string(head.status) + " " + FindHeader(head.headers, "X-Kind"));
      return accept;
    };
    size_t received = 0;
    Result<HttpResponse> response = PlatformSend(request, [&](std::string_view bytes) {
      if (received == 0) events.push_back("body");
      received += bytes.size();
      return true;
    });
    if (accept) {
      ASSERT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(events, (std::vector<std::string>{"head 201 chunked", "body"}));
      EXPECT_EQ(received, 50u * 40'000);
    } else {
      ASSERT_FALSE(response.ok());
      EXPECT_NE(response.error().find("stopped by the receiver"), std::string::npos) << response.error();
      EXPECT_EQ(events, std::vector<std::string>{"head 201 chunked"});
    }
  }
}

TEST(PlatformTransport, FailuresAreErrorsNamingTheRequest) {
  struct Case {
    const char* name;
    std::function<void(Socket&)> script;
    const char* scheme;
    std::string error;
  } cases[] = {
      {"stall before the headers",
       [](Socket& s) {
         ReadRequestHead(s);
         while (!s.Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
       },
       "http", "read timed out after 300 ms"},
      {"closed short of Content-Length",
       [](Socket& s) {
         ReadRequestHead(s);
         s.SendAll("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", kHangMs);
         s.ShutdownWrite();
       },
       "http", ""},
      {"https to a server that speaks no TLS",
       [](Socket& s) {
         char buffer[512];
         s.Receive(buffer, sizeof buffer, kHangMs);
         s.SendAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", kHangMs);
         s.ShutdownWrite();
       },
       "https", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.script);
    HttpRequest request;
    request.url = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/x";
    request.read_timeout_ms = 300;
    request.connect_timeout_ms = 2000;
    // https:// goes through HttpSend, which picks this transport by scheme.
    Result<HttpResponse> response = std::string(c.scheme) == "https" ? HttpSend(request) : PlatformSend(request);
    ASSERT_FALSE(response.ok()) << "status " << response->status << ", body " << response->body;
    const std::string prefix = "HTTP GET " + request.url + ": ";
    EXPECT_EQ(response.error().substr(0, prefix.size()), prefix) << response.error();
    EXPECT_NE(response.error().find(c.error), std::string::npos) << response.error();
  }
}

}  // namespace
