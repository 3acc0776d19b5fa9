#include "tools/web_fetch.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/http_server.h"
#include "base/http_test_support.h"
#include "tools/html_text.h"
#include "tools/search_results.h"
#include "tools/text_path.h"
#include "base/text.h"

namespace {

std::string TestData(const std::string& name) {
  const Result<std::string> bytes = ReadFileBytes(JoinPath(AGENT_TOOLS_TESTDATA, name));
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.value_or("");
}

const std::string kDuckDuckGoResults =
    "1. Paris & \u00cele-de-France weather \u2014 https://www.weather.example/paris?days=3\r\n"
    "   Today in Paris: sunny, 21 \u00b0C.\r\n"
    "2. M\u00e9t\u00e9o Paris \u2014 10 day forecast \u2014 https://meteo.example/en/paris\r\n";
const std::string kLiteResults = "1. Paris - Wiki \u2014 https://en.wiki.example/wiki/Paris\r\n";

std::string BingResults() {
  const std::string snippet = TruncateUtf8(
      "Jun 3, 2026 \u00b7 Hourly forecast for Paris, with rain radar and warnings. Lorem ipsum dolor sit amet, "
      "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad "
      "minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute "
      "irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur.",
      300, " \u2026");
  return "1. Paris weather forecast \u2014 https://www.meteo.example/paris\r\n   " + snippet +
         "\r\n2. Paris, today \u2014 https://www.meteo.example/paris?a=1&b=2\r\n   Cloudy & mild.\r\n";
}

TEST(ParseSearchResults, ReadsEachEnginesMarkup) {
  const struct Case {
    std::string page;
    std::string results;
  } cases[] = {
      {"search_duckduckgo_html.html", kDuckDuckGoResults},  // the ad's "//" link and repeated links left out
      {"search_duckduckgo_lite.html", kLiteResults},
      {"search_bing.html", BingResults()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(ParseSearchResults(TestData(c.page)), c.results);
  }
  EXPECT_EQ(ParseSearchResults("<html><body>No results.</body></html>"), "");
}

TEST(ParseSearchResults, ListsAtMostEightResults) {
  std::string page;
  for (int i = 0; i < 12; ++i) {
    page += "<a class=\"result__a\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite" + std::to_string(i) +
            ".example%2F&amp;rut=1\">Site " + std::to_string(i) + "</a>";
  }
  const std::string results = ParseSearchResults(page);
  EXPECT_NE(results.find("8. Site 7 \u2014 https://site7.example/\r\n"), std::string::npos) << results;
  EXPECT_EQ(results.find("9. "), std::string::npos) << results;
}

TEST(SearchDecoding, DecodesLinksAndEncodesQueries) {
  EXPECT_EQ(UrlDecode("https%3A%2F%2Fa.example%2Fx%20y+z"), "https://a.example/x y z");
  EXPECT_EQ(UrlDecode("100%zz%4"), "100 zz 4");
  EXPECT_EQ(Base64UrlDecode("aHR0cHM6Ly93d3cubWV0ZW8uZXhhbXBsZS9wYXJpcz9hPTEmYj0y"),
            "https://www.meteo.example/paris?a=1&b=2");
  EXPECT_EQ(Base64UrlDecode("not base64!"), "");
  EXPECT_EQ(UrlEncode("weather in Paris & caf\u00e9?"), "weather+in+Paris+%26+caf%C3%A9%3F");
}

// A loopback web server with a page per path, recording what was asked.
struct Route {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  HttpHeaders headers;
};

class LoopbackWeb {
 public:
  explicit LoopbackWeb(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    const Result<int> port = server_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        user_agent_ = request.Header("User-Agent");
      }
      const auto route = routes_.find(request.path);
      if (route == routes_.end()) {
        writer.Send(404, "text/html", "<h1>Not Found</h1>");
        return;
      }
      writer.Send(route->second.status, route->second.content_type, route->second.body, route->second.headers);
    });
    EXPECT_TRUE(port.ok());
    base_ = "http://127.0.0.1:" + std::to_string(port.value_or(0));
  }
  const std::string& base() const { return base_; }
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  std::string user_agent() {
    std::lock_guard lock(mutex_);
    return user_agent_;
  }
  WebFetchSettings Engines() const {
    WebFetchSettings settings;
    settings.duckduckgo_html = base_;
    settings.duckduckgo_lite = base_;
    settings.bing = base_;
    return settings;
  }

 private:
  std::map<std::string, Route> routes_;
  HttpServer server_;
  std::string base_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  std::string user_agent_;
};

TEST(FetchWebText, ReadsPagesFollowingRedirects) {
  const Result<std::string> manual =
      ReadFileBytes(AGENT_HOST_ROOT "/usr/share/doc/debian-policy/policy.html/ch-binary.html");
  ASSERT_TRUE(manual.ok()) << manual.error() << " (scripts/setup installs debian-policy)";
  std::string big;
  while (big.size() < 200000) big += "<p>0123456789 abcdefghijklmnopqrstuvwxyz</p>";
  LoopbackWeb web({
      {"/manual", {200, "text/html", *manual, {}}},
      {"/old", {301, "text/html", "moved", {{"Location", "/manual"}}}},
      {"/latin", {200, "text/html; charset=ISO-8859-1", "<p>Caf\xe9 cr\xe8me \x80 5</p>", {}}},
      {"/meta", {200, "text/html", "<meta charset=\"windows-1252\"><p>na\xefve</p>", {}}},
      {"/big", {200, "text/html", big, {}}},
      {"/empty", {200, "text/html", "<script>only()</script>", {}}},
      {"/broken", {500, "text/html", "<p>Internal error</p>", {}}},
  });
  const std::string manual_text = HtmlToText(*manual);
  const struct Case {
    std::string path;
    std::string text;
    std::string error;  // a part of the error; empty when there is none
  } cases[] = {
      {"/manual", manual_text, ""},
      {"/old", manual_text, ""},
      {"/latin", "Caf\u00e9 cr\u00e8me \u20ac 5", ""},
      {"/meta", "na\u00efve", ""},
      {"/big", HtmlToText(big).substr(0, kPageTextLimit) + " ...(truncated)", ""},
      {"/empty", "", ""},  // a page without text is not an error
      {"/missing", "", "/missing: status 404"},
      {"/broken", "", "/broken: status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const WebText result = FetchWebText(web.base() + c.path);
    EXPECT_EQ(result.text, c.text);
    if (c.error.empty()) {
      EXPECT_EQ(result.error, "");
    } else {
      EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
  }
  EXPECT_EQ(web.user_agent(),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
            "Safari/537.36");
}

// Pages in legacy charsets, encoded by Debian's iconv (testing/documents).
const char* const kCharsetLabels[] = {"shift_jis", "euc-jp", "gbk", "gb2312", "gb18030", "big5",
                                      "euc-kr", "koi8-r", "windows-1251", "iso-8859-2", "iso-8859-7"};

TEST(FetchWebText, ReadsPagesInTheirCharset) {
  std::map<std::string, Route> routes = {
      // Labels no one knows keep the guess: UTF-8 when the bytes are, else Windows-1252.
      {"/unknown-utf8", {200, "text/html; charset=x-nobody", "<p>caf\xC3\xA9</p>", {}}},
      {"/unknown-bytes", {200, "text/html; charset=x-nobody", "<p>caf\xE9</p>", {}}},
  };
  std::map<std::string, std::string> expected = {{"/unknown-utf8", "caf\u00e9"}, {"/unknown-bytes", "caf\u00e9"}};
  for (const std::string label : kCharsetLabels) {
    const std::string base = std::string(AGENT_TEST_DOCUMENTS) + "/charset-" + label;
    const Result<std::string> page = ReadFileBytes(base + ".html");
    const Result<std::string> bare = ReadFileBytes(base + ".txt");
    const Result<std::string> utf8 = ReadFileBytes(base + ".utf8");
    ASSERT_TRUE(page.ok() && bare.ok() && utf8.ok()) << base << " (run through ctest, which makes it)";
    // The charset named by the <meta> only, and by the Content-Type only.
    routes["/meta-" + label] = {200, "text/html", *page, {}};
    routes["/header-" + label] = {200, "text/html; charset=" + label, *bare, {}};
    expected["/meta-" + label] = HtmlToText(*utf8);
    expected["/header-" + label] = HtmlToText(*utf8).substr(label.size() + 1);  // without the <title>
  }
  LoopbackWeb web(routes);
  for (const auto& [path, text] : expected) {
    SCOPED_TRACE(path);
    const WebText result = FetchWebText(web.base() + path);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.text, text);
  }
}

TEST(FetchWebText, SearchesTheEnginesInTurn) {
  const std::string html = TestData("search_duckduckgo_html.html");
  const std::string lite = TestData("search_duckduckgo_lite.html");
  const std::string bing = TestData("search_bing.html");
  const std::string nothing = "<html><body>No results.</body></html>";
  const std::string rate_limited =
      "the search engines returned no usable results (they may be rate-limiting) \u2014 try rephrasing or a specific "
      "site";
  const struct Case {
    std::string name;
    Route html, lite, bing;
    std::string text, error;
    size_t requests;
  } cases[] = {
      {"the first page answers", {200, "text/html", html, {}}, {}, {}, kDuckDuckGoResults, "", 1},
      {"the first fails, the lite page answers", {503, "text/html", "busy", {}}, {200, "text/html", lite, {}}, {},
       kLiteResults, "", 2},
      {"only the last resort answers", {200, "text/html", nothing, {}}, {200, "text/html", nothing, {}},
       {200, "text/html", bing, {}}, BingResults(), "", 3},
      {"none has results", {200, "text/html", nothing, {}}, {200, "text/html", nothing, {}},
       {200, "text/html", nothing, {}}, "", rate_limited, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Route> routes;
    if (!c.html.body.empty()) routes["/html/"] = c.html;
    if (!c.lite.body.empty()) routes["/lite/"] = c.lite;
    if (!c.bing.body.empty()) routes["/search"] = c.bing;
    LoopbackWeb web(routes);
    const WebText result = FetchWebText("weather in Paris", web.Engines());
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.error, c.error);
    const std::vector<std::string> targets = web.targets();
    const std::vector<std::string> expected = {"/html/?q=weather+in+Paris", "/lite/?q=weather+in+Paris",
                                               "/search?q=weather+in+Paris"};
    EXPECT_EQ(targets, std::vector<std::string>(expected.begin(), expected.begin() + c.requests));
  }

  // The last error is kept when every engine failed.
  LoopbackWeb down({});
  const WebText failed = FetchWebText("weather", down.Engines());
  EXPECT_EQ(failed.text, "");
  EXPECT_NE(failed.error.find("/search?...: status 404 Not Found"), std::string::npos) << failed.error;
}

TEST(FetchWebText, SearchesAGoogleAddressInsteadOfFetchingIt) {
  LoopbackWeb web({{"/html/", {200, "text/html", TestData("search_duckduckgo_html.html"), {}}}});
  const WebText result =
      FetchWebText("https://www.google.com/search?q=weather+in+paris&hl=en", web.Engines());
  EXPECT_EQ(result.text, kDuckDuckGoResults);
  EXPECT_EQ(web.targets(), std::vector<std::string>{"/html/?q=weather+in+paris"});
}

TEST(FetchWebText, AServerThatStallsEndsInATimeOut) {
  // Takes the request, then says nothing until the test ends.
  http_test::RawServer stalling([](Socket& socket) {
    http_test::ReadRequestHead(socket);
    char byte;
    socket.Receive(&byte, 1, 60'000);
  });
  WebFetchSettings settings;
  settings.timeout_ms = 300;
  const WebText result = FetchWebText(stalling.url("/slow"), settings);
  EXPECT_EQ(result.text, "");
  EXPECT_NE(AsciiLower(result.error).find("time"), std::string::npos) << result.error;
}

}  // namespace
