/*
 * Drives a real TBridgePageHost over loopback HTTP from the test's own threads, the way a browser
 * tab would. The fixture writes a small agent folder into a scratch folder, opens a host on it,
 * and reads the port and token back out of Url(). Every request is then built from those two
 * values. EventClient reads the server-sent event stream on a thread of its own and collects the
 * parsed events under a mutex. Meanwhile the test thread pumps the main thread, so onPageLoaded
 * and onMessage run there and can be counted. Raw sends hand-written request heads for cases a
 * regular client would not produce.
 */
#include "app/bridge_page_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/http_client.h"
#include "base/http_test_support.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"

using namespace http_test;

namespace {

// An event source on a thread of its own, reading the bridge's stream as the
// page's would.
class EventClient {
 public:
  // `lastEventId`: the number a reconnecting event source sends back.
  explicit EventClient(const std::string& url, const std::string& lastEventId = "") {
    // The whole request runs on this thread. HttpSend returns only when the server ends the
    // stream, the connection drops, or abort_ is triggered by Abort or the destructor.
    thread_ = std::thread([this, url, lastEventId] {
      HttpRequest request;
      request.url = url;
      // Set only for a reconnect. The bridge reads it with ParseLastEventId and replays what the
      // load's stream carried after that number.
      if (!lastEventId.empty()) request.headers = {{"Last-Event-ID", lastEventId}};
      // Each parsed event is appended under the lock and every waiter is woken, so WaitForEvents
      // sees it as soon as it is parsed.
      SseParser parser([this](const SseEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
        return true;
      });
      // Every chunk of the body goes through the parser as it arrives. Events are therefore seen
      // while the stream is still open, not only when it ends.
      Result<HttpResponse> response =
          HttpSend(request, [&](std::string_view bytes) { return parser.Feed(bytes); }, &abort_);
      std::lock_guard lock(mutex_);
      // -1 marks a request that got no response at all, such as one cut by Abort.
      status_ = response.ok() ? response->status : -1;
      done_ = true;
      changed_.notify_all();
    });
  }
  // Aborting before the join matters. Otherwise the thread stays in HttpSend for as long as the
  // server keeps the stream open, and the join would hang the test.
  ~EventClient() {
    abort_.Abort();
    thread_.join();
  }

  // Waits until `count` events arrived; returns what arrived by then.
  std::vector<SseEvent> WaitForEvents(size_t count, int boundMs = kHangMs) {
    std::unique_lock lock(mutex_);
    // The wait also ends once the request has finished. A stream the server closed early therefore
    // returns its shorter list at once rather than waiting out the bound, and callers check the
    // size themselves.
    changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return events_.size() >= count || done_; });
    return events_;
  }
  // Waits for the stream to end; the status the server answered (-1: no answer).
  int WaitDone() {
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, std::chrono::milliseconds(kHangMs), [&] { return done_; });
    // 0 is returned only on a timeout. That keeps it apart from a real status and from the -1 of a
    // request that got no response.
    return done ? status_ : 0;
  }
  bool Done() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  void Abort() { abort_.Abort(); }

 private:
  HttpAbort abort_;
  // Guards events_, done_ and status_, which the request thread writes and the test thread reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SseEvent> events_;
  bool done_ = false;
  int status_ = 0;
  std::thread thread_;
};

// Used in assertion messages: one line per event, with its type and data joined by a bar.
std::string Describe(const std::vector<SseEvent>& events) {
  std::string text;
  for (const SseEvent& event : events) text += event.event + "|" + event.data + "\n";
  return text;
}

class BridgeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main thread must exist before a host opens, because every event the bridge delivers is
    // queued for it.
    ASSERT_TRUE(InitMainThread().ok());
    agent_ = JoinPath(scratch_.path(), "agent");
    // Making agent/sub also makes the agent folder itself.
    ASSERT_TRUE(MakeFolders(JoinPath(agent_, "sub")).ok());
    // The list holds files the tests expect served (htm, js, css) and files inside the folder they
    // expect refused (hidden, executable, settings and chat JSON). It also holds secret.txt, one
    // level up and outside the agent folder.
    const struct {
      std::string path;
      const char* bytes;
    } files[] = {
        {JoinPath(agent_, "agent.htm"), "<html>page</html>"},
        {JoinPath(agent_, "shim.js"), "var shim = 1;"},
        {JoinPath(JoinPath(agent_, "sub"), "style.css"), "body{}"},
        {JoinPath(agent_, ".hidden.txt"), "hidden"},
        {JoinPath(agent_, "tool.exe"), "MZ"},
        {JoinPath(agent_, "config.json"), R"({"brain":{"apiKey":"sk-x"}})"},
        {JoinPath(JoinPath(agent_, "sub"), "chat.json"), "[]"},
        {JoinPath(scratch_.path(), "secret.txt"), "outside"},
    };
    for (const auto& file : files) ASSERT_TRUE(WriteFileAtomic(file.path, file.bytes).ok());
    // Every test starts with a host on default limits. Tests that need other limits or extra pages
    // open another host over it.
    OpenHost({});
  }
  void OpenHost(const TBridgeLimits& limits, const std::function<void(TBridgePageHost&)>& beforeOpen = {}) {
    // The old host is destroyed first, which stops its server and ends its streams, before the new
    // one starts on a fresh port.
    host_.reset();
    host_ = std::make_unique<TBridgePageHost>(agent_, limits);
    // Runs before Open, the only time AddPage succeeds.
    if (beforeOpen) beforeOpen(*host_);
    TPageHostEvents events;
    events.onPageLoaded = [this] {
      ++loads_;
      // Records whether every callback ran on the main thread. A single call from elsewhere leaves
      // it false for the rest of the test.
      all_on_main_ = all_on_main_ && IsOnMainThread();
    };
    events.onMessage = [this](const std::string& message) {
      messages_.push_back(message);
      all_on_main_ = all_on_main_ && IsOnMainThread();
    };
    host_->SetEvents(std::move(events));
    ASSERT_TRUE(host_->Open().ok());
    const std::string url = host_->Url();
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const size_t slash = url.find('/', prefix.size());
    port_ = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    token_ = url.substr(slash + 1, 64);
    // This also checks the token is 64 characters long. With a shorter token, the 64 characters
    // taken would run into "/agent/" and the comparison would fail.
    ASSERT_EQ(url.substr(slash), "/" + token_ + "/agent/agent.htm");
  }
  void TearDown() override {
    // The host is reset first, so its server stops and its streams end before the main thread it
    // posts to is shut down.
    host_.reset();
    ShutdownMainThread();
  }

  // Every address starts with the token, which the bridge requires as the first path segment.
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_; }
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Origin() const { return "http://" + HostHeader(); }
  // This is the chat page's stream; another page appends "&page=<name>".
  std::string Events(const std::string& load) const { return Base() + "/bridge/events?load=" + load; }

  // Runs main-thread calls until `done` holds (or the hang bound passes).
  bool PumpUntil(const std::function<bool()>& done) {
    // The hang bound keeps a lost event from hanging the test. Past it, PumpUntil returns false,
    // which every caller asserts on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Runs the calls the bridge queued for the main thread, so the fixture's counters can change
      // between checks of done.
      PumpMainThread(10);
    }
    return true;
  }

  Result<HttpResponse> Post(const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = Base() + "/bridge/post";
    // The page's own origin goes along because the bridge refuses a post without a matching
    // Origin, as the refused cases show.
    request.headers = {{"Origin", Origin()}, {"Content-Type", "text/plain;charset=UTF-8"}};
    request.body = body;
    return HttpSend(request);
  }

  // Sends exactly `head` (and `body`) on a fresh connection; the one answer.
  RawResponse Raw(const std::string& head, const std::string& body = "") {
    // Writes the head exactly as given, with the extra CRLF ending it. This lets tests send a
    // duplicated Host, no Host or a bad token, which HttpSend would not build.
    SocketPtr socket = Connect(port_);
    if (!socket) return {};
    Send(*socket, head + "\r\n" + body);
    std::string buffer;
    return ReadResponse(*socket, buffer);
  }

  ScratchFolder scratch_;
  std::string agent_;
  std::unique_ptr<TBridgePageHost> host_;
  int port_ = 0;
  std::string token_;
  int loads_ = 0;
  std::vector<std::string> messages_;
  bool all_on_main_ = true;
};

TEST_F(BridgeHost, AddressIsLoopbackWithAFreshTokenAndOpensOnce) {
  // The token must be lower-case hex, as HexLower makes it from the random bytes.
  for (const char c : token_) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token_;
  // A second Open on a host that is already serving fails.
  EXPECT_FALSE(host_->Open().ok());

  TBridgePageHost other(agent_);
  EXPECT_EQ(other.Url(), "");
  ASSERT_TRUE(other.Open().ok());
  EXPECT_NE(other.Url().substr(other.Url().find('/', 17) + 1, 64), token_);

  TBridgePageHost missing(JoinPath(scratch_.path(), "no-such-folder"));
  // Open checks the agent folder before it makes a token or starts a server, and names the folder
  // in its error.
  const Status opened = missing.Open();
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("no-such-folder"), std::string::npos) << opened.error();
}

TEST_F(BridgeHost, ServesAgentFilesWithTheirTypeAndHeaders) {
  const struct {
    const char* name;
    const char* type;
    const char* body;
  } cases[] = {
      {"agent.htm", "text/html; charset=utf-8", "<html>page</html>"},
      {"shim.js", "text/javascript; charset=utf-8", "var shim = 1;"},
      {"sub/style.css", "text/css; charset=utf-8", "body{}"},
  };
  // Each served file must carry its content type plus the bridge's common headers: no caching, no
  // referrer, and no type sniffing by the browser.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = Base() + "/agent/" + c.name;
    Result<HttpResponse> response = HttpSend(request);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(FindHeader(response->headers, "Content-Type"), c.type);
    EXPECT_EQ(FindHeader(response->headers, "Cache-Control"), "no-store");
    EXPECT_EQ(FindHeader(response->headers, "Referrer-Policy"), "no-referrer");
    EXPECT_EQ(FindHeader(response->headers, "X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(BridgeHost, RefusesNamesOutsideThePageFiles) {
  std::string absolute = JoinPath(scratch_.path(), "secret.txt");
  // Backslashes become forward slashes, so a Windows path reads the way a page would write it.
  for (char& c : absolute) {
    if (c == '\\') c = '/';
  }
  // The list covers names that leave the folder by dots, encoded dots or backslashes, absolute and
  // drive paths, and existing files the page must not read. Each one must get an empty 404.
  const std::string cases[] = {
      "../secret.txt",            // the fixture's secret.txt sits right there
      "%2E%2E/secret.txt",
      "sub/../../secret.txt",
      "sub/../agent.htm",
      "sub%5Cstyle.css",          // backslash
      "sub\\style.css",
      "/" + absolute,             // absolute
      absolute,
      "C:%5Cwindows%5Cwin.ini",   // drive
      "C:/windows/win.ini",
      ".hidden.txt",              // exists, hidden
      "missing.htm",
      "sub",                      // a folder
      "sub/",
      "tool.exe",                 // exists, not a page type
      "config.json",              // exists: the settings, with the keys
      "sub/chat.json",            // exists: a chat
      "agent.htm.",
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    // Sent raw, so the name reaches the server exactly as written, dots and percent signs
    // included.
    const RawResponse response =
        Raw("GET /" + token_ + "/agent/" + name + " HTTP/1.1\r\nHost: " + HostHeader() + "\r\nConnection: close\r\n");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
  }
}

// The pictures, videos and sounds the chat shows, by their drive path (the
// page asks for "C:/…" with forward slashes); nothing else outside the agent
// folder, whatever the name.
TEST_F(BridgeHost, ServesTheChatsMediaByDrivePathAndNothingElse) {
  const std::string picture = JoinPath(scratch_.path(), "kite picture.png");
  ASSERT_TRUE(WriteFileAtomic(picture, "PNG bytes").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(scratch_.path(), "notes.txt"), "text").ok());
  std::string forward = scratch_.path();
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  const auto get = [&](const std::string& path) {
    return Raw("GET /" + token_ + "/bridge/media?path=" + path + " HTTP/1.1\r\nHost: " + HostHeader() +
               "\r\nConnection: close\r\n");
  };
  // The served case needs a drive path of the form X:/, so it runs only where the scratch folder
  // has one. The refused cases run everywhere.
  if (forward.size() > 2 && forward[1] == ':') {
    const RawResponse served = get(forward + "/kite%20picture.png");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "PNG bytes");
  }
  // The refused list covers non-media files, a dot segment back out of the agent folder, relative,
  // network, device and reserved names, an alternate stream and a hidden folder.
  const std::string refused[] = {
      forward + "/notes.txt",                 // exists, not media
      forward + "/agent/config.json",
      forward + "/agent/../kite%20picture.png",
      forward + "/missing.png",
      "kite%20picture.png",                    // relative
      "//server/share/kite.png",               // another computer
      "%5C%5Cserver%5Cshare%5Ckite.png",
      "%5C%5C.%5Cpipe%5Ckite.png",             // a device
      "C:/con.png",
      forward + "/kite%20picture.png:stream.png",
      forward + "/.hidden/x.png",
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    const RawResponse response = get(path);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
  }
}

TEST_F(BridgeHost, RequestsFailingTheChecksAreRefusedWithNothingRun) {
  std::string wrong = token_;
  // Only the last digit changes, so the wrong token keeps the right length and all but one
  // character.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  std::string upper = token_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string host = "Host: " + HostHeader() + "\r\n";
  const std::string origin = "Origin: " + Origin() + "\r\n";
  // Picks a port one away from the bridge's, stepping down instead when the bridge has 65535, so
  // the value stays a valid port.
  const std::string other_port = "127.0.0.1:" + std::to_string(port_ == 65535 ? port_ - 1 : port_ + 1);
  const std::string page = "/" + token_ + "/agent/agent.htm";
  const std::string events = "/" + token_ + "/bridge/events?load=sneaky";
  const std::string post = "/" + token_ + "/bridge/post";
  const struct {
    const char* name;
    std::string request;  // up to the blank line
    int status;
  } cases[] = {
      {"no token", "GET /agent/agent.htm HTTP/1.1\r\n" + host, 404},
      {"wrong token, same length", "GET /" + wrong + "/agent/agent.htm HTTP/1.1\r\n" + host, 404},
      {"token with a digit more", "GET /" + token_ + "0/agent/agent.htm HTTP/1.1\r\n" + host, 404},
      {"token a digit short", "GET /" + token_.substr(1) + "/agent/agent.htm HTTP/1.1\r\n" + host, 404},
      {"token in capitals", "GET /" + upper + "/agent/agent.htm HTTP/1.1\r\n" + host, 404},
      {"Host localhost", "GET " + page + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n", 403},
      {"Host of another site", "GET " + page + " HTTP/1.1\r\nHost: evil.example\r\n", 403},
      {"Host without the port", "GET " + page + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 403},
      {"Host with another port", "GET " + page + " HTTP/1.1\r\nHost: " + other_port + "\r\n", 403},
      {"Host twice", "GET " + page + " HTTP/1.1\r\n" + host + "Host: evil.example\r\n", 403},
      {"no Host", "GET " + page + " HTTP/1.0\r\n", 403},
      {"foreign Origin", "GET " + page + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n", 403},
      {"null Origin", "GET " + page + " HTTP/1.1\r\n" + host + "Origin: null\r\n", 403},
      {"localhost Origin",
       "GET " + page + " HTTP/1.1\r\n" + host + "Origin: http://localhost:" + std::to_string(port_) + "\r\n", 403},
      {"stream, foreign Origin", "GET " + events + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n", 403},
      {"stream, foreign Host", "GET " + events + " HTTP/1.1\r\nHost: evil.example\r\n", 403},
      {"stream, wrong token", "GET /" + wrong + "/bridge/events?load=sneaky HTTP/1.1\r\n" + host, 404},
      {"stream without a load id", "GET /" + token_ + "/bridge/events HTTP/1.1\r\n" + host, 400},
      {"post without Origin", "POST " + post + " HTTP/1.1\r\n" + host + "Content-Length: 7\r\n", 403},
      {"post, foreign Origin",
       "POST " + post + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\nContent-Length: 7\r\n", 403},
      {"post, foreign Host",
       "POST " + post + " HTTP/1.1\r\nHost: evil.example\r\n" + origin + "Content-Length: 7\r\n", 403},
      {"post, wrong token", "POST /" + wrong + "/bridge/post HTTP/1.1\r\n" + host + origin + "Content-Length: 7\r\n",
       404},
      {"post as GET", "GET " + post + " HTTP/1.1\r\n" + host + origin, 405},
      {"unknown route", "GET /" + token_ + "/bridge/other HTTP/1.1\r\n" + host, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests that announce a body get "refused", whose seven bytes match their Content-Length of
    // 7. The refusal is thus tested with a body waiting unread.
    const bool has_body = c.request.find("Content-Length") != std::string::npos;
    const RawResponse response = Raw(c.request + "Connection: close\r\n", has_body ? "refused" : "");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, "");
  }
  // Every "sneaky" stream request was refused, so the chat channel still has no load id and
  // RunScript returns false.
  EXPECT_FALSE(host_->RunScript("x();"));  // no refused stream became the page's

  // A good post queued after all of them is the only message; no load happened.
  Result<HttpResponse> after = Post("after");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->status, 204);
  ASSERT_TRUE(PumpUntil([&] { return !messages_.empty(); }));
  // One more pump runs anything queued behind the first message, so a stray message or load from
  // the refused requests would show up below.
  PumpMainThread(0);
  EXPECT_EQ(messages_, std::vector<std::string>{"after"});
  EXPECT_EQ(loads_, 0);
}

TEST_F(BridgeHost, PostsReachTheMainThreadInOrder) {
  // Non-ASCII text, a newline and an empty body must each arrive unchanged.
  const std::vector<std::string> bodies = {R"({"type":"send","text":"héllo wörld"})", "two\nlines", ""};
  for (const std::string& body : bodies) {
    Result<HttpResponse> response = Post(body);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 204);
    EXPECT_EQ(FindHeader(response->headers, "Cache-Control"), "no-store");
  }
  // Posts are answered before their messages run. The bridge only queues them, and nothing pumps
  // the main thread until PumpUntil.
  EXPECT_TRUE(messages_.empty());  // nothing runs off the main thread
  ASSERT_TRUE(PumpUntil([&] { return messages_.size() == bodies.size(); }));
  EXPECT_EQ(messages_, bodies);
  EXPECT_TRUE(all_on_main_);
}

std::vector<std::string> DataOf(const std::vector<SseEvent>& events) {
  std::vector<std::string> data;
  // Plain script calls arrive as "message" events and are listed by their data. Named events such
  // as zoom and reload are listed by their name.
  for (const SseEvent& event : events) data.push_back(event.event == "message" ? event.data : event.event);
  return data;
}

// The settings page rides the same bridge: its own loads, calls and messages,
// never taking the chat page's stream, and only pages added before serving.
TEST_F(BridgeHost, ASecondPageHasItsOwnStreamAndMessages) {
  std::unique_ptr<TBridgeSecondPage> settings;
  int settingsLoads = 0;
  std::vector<std::string> settingsMessages;
  OpenHost({}, [&](TBridgePageHost& host) {
    // "agent" is the chat page's own name, and "../x" has characters outside lower-case letters
    // and digits. Both are refused, as is a second "settings" below.
    EXPECT_FALSE(host.AddPage("agent").ok());
    EXPECT_FALSE(host.AddPage("../x").ok());
    Result<std::unique_ptr<TBridgeSecondPage>> added = host.AddPage("settings");
    ASSERT_TRUE(added.ok()) << added.error();
    settings = std::move(*added);
    EXPECT_FALSE(host.AddPage("settings").ok());
    TPageHostEvents events;
    events.onPageLoaded = [&] { ++settingsLoads; };
    events.onMessage = [&](const std::string& message) { settingsMessages.push_back(message); };
    settings->SetEvents(std::move(events));
  });
  ASSERT_TRUE(settings);
  // After Open, AddPage fails whatever the name.
  EXPECT_FALSE(host_->AddPage("later").ok());
  EXPECT_EQ(settings->Url(), Base() + "/agent/settings.htm");
  // No settings stream has connected, so the channel has no load and the call is refused.
  EXPECT_FALSE(settings->RunScript("early();"));

  EventClient chat(Events("chat-1"));
  EventClient page(Events("set-1") + "&page=settings");
  // Both streams carry new load ids, so each channel's onPageLoaded runs once.
  ASSERT_TRUE(PumpUntil([&] { return loads_ == 1 && settingsLoads == 1; }));
  EXPECT_TRUE(host_->PageConnected());
  EXPECT_TRUE(settings->PageConnected());
  EXPECT_TRUE(settings->RunScript("fill();"));
  EXPECT_TRUE(host_->RunScript("chat();"));
  // Each stream gets only its own call, after the zoom that opens every stream.
  EXPECT_EQ(DataOf(page.WaitForEvents(2)), (std::vector<std::string>{"zoom", "fill();"}));
  EXPECT_EQ(DataOf(chat.WaitForEvents(2)), (std::vector<std::string>{"zoom", "chat();"}));

  HttpRequest request;
  request.method = "POST";
  // The post names its page in the query; a post without one goes to the chat page.
  request.url = Base() + "/bridge/post?page=settings";
  request.headers = {{"Origin", Origin()}};
  request.body = R"({"type":"close"})";
  Result<HttpResponse> posted = HttpSend(request);
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(posted->status, 204);
  ASSERT_TRUE(Post(R"({"type":"send"})").ok());
  ASSERT_TRUE(PumpUntil([&] { return settingsMessages.size() == 1 && messages_.size() == 1; }));
  EXPECT_EQ(settingsMessages[0], R"({"type":"close"})");
  EXPECT_EQ(messages_[0], R"({"type":"send"})");

  // A page the bridge was not told of is not served.
  const RawResponse unknown =
      Raw("GET /" + token_ + "/bridge/events?load=x&page=other HTTP/1.1\r\nHost: " + HostHeader() + "\r\n");
  // ChannelOf finds no channel for "other", so the request gets 404 before any stream is made.
  EXPECT_EQ(unknown.status, 404);
}

TEST_F(BridgeHost, StreamCarriesCallsInOrderWithTheirLinesIntact) {
  // With no stream yet there is no load, so the call is refused and not kept.
  EXPECT_FALSE(host_->RunScript("early();"));
  EventClient page(Events("load-1"));
  // Seeing the zoom event shows the stream is in place before onPageLoaded is awaited.
  ASSERT_EQ(page.WaitForEvents(1).size(), 1u);  // the zoom comes first
  ASSERT_TRUE(PumpUntil([&] { return loads_ == 1; }));
  EXPECT_TRUE(all_on_main_);

  const std::vector<std::string> calls = {
      R"(setPhase("Looking \"here\"...");)",
      "first();\nsecond();\r\n  indented();\rlast();",
      "data: not a field;",
      "ünïcode('…');",
  };
  for (const std::string& call : calls) EXPECT_TRUE(host_->RunScript(call));
  const std::vector<SseEvent> events = page.WaitForEvents(1 + calls.size());
  ASSERT_EQ(events.size(), 1 + calls.size()) << Describe(events);
  EXPECT_EQ(events[0].event, "zoom");
  EXPECT_EQ(events[0].data, "1");
  // The second call comes back with CRLF and lone CR turned into LF. An event source splits data
  // lines at any of the three line ends and joins them with LF.
  const std::vector<std::string> expected = {calls[0], "first();\nsecond();\n  indented();\nlast();", calls[2],
                                             calls[3]};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i + 1].event, "message");
    EXPECT_EQ(events[i + 1].data, expected[i]);
  }
}

TEST_F(BridgeHost, AReconnectingPageIsSentWhatItMissedAndIsNoNewLoad) {
  std::string lastSeen;
  {
    EventClient page(Events("load-1"));
    ASSERT_EQ(page.WaitForEvents(1).size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return loads_ == 1; }));
    EXPECT_TRUE(host_->PageConnected());
    EXPECT_TRUE(host_->RunScript("a();"));
    EXPECT_TRUE(host_->RunScript("b();"));
    const std::vector<SseEvent> seen = page.WaitForEvents(3);
    ASSERT_EQ(DataOf(seen), (std::vector<std::string>{"zoom", "a();", "b();"}));
    // This is b()'s number, which a browser would send back as Last-Event-ID.
    lastSeen = seen.back().id;
    EXPECT_FALSE(lastSeen.empty());
    // Aborting drops the connection before any response reaches the client, hence the -1.
    page.Abort();
    EXPECT_EQ(page.WaitDone(), -1);
    // The server notices the page left without having to write to it.
    EXPECT_TRUE(WaitUntil([&] { return !host_->PageConnected(); }));
    // Calls made while the page is away are kept for its return.
    EXPECT_TRUE(host_->RunScript("c();"));
    // The page left well inside the ten-second default grace, so these calls are kept and
    // RunScript returns true.
    EXPECT_TRUE(host_->RunScript("d();"));
  }
  // Same load id with the last number seen: the bridge sends the zoom, then only c() and d(), and
  // the main thread sees no new load.
  EventClient again(Events("load-1"), lastSeen);
  ASSERT_EQ(DataOf(again.WaitForEvents(3)), (std::vector<std::string>{"zoom", "c();", "d();"}));
  EXPECT_TRUE(host_->RunScript("e();"));
  EXPECT_EQ(DataOf(again.WaitForEvents(4)).back(), "e();");
  PumpMainThread(0);
  EXPECT_EQ(loads_, 1);

  // A different load id on the same channel is a new load, so loads_ becomes 2.
  EventClient reloaded(Events("load-2"));
  ASSERT_EQ(reloaded.WaitForEvents(1).size(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return loads_ == 2; }));
}

TEST_F(BridgeHost, APageThatFellBehindGetsEveryCallInOrderAfterReconnecting) {
  TBridgeLimits limits;
  // The stream queue is 256 KiB while 64 MiB is kept. Sixty-four calls of just over 512 KiB, about
  // 32 MiB in all, overflow the stream but all fit in what is kept.
  limits.streamQueueBytes = 256u << 10;
  limits.keptBytes = 64u << 20;
  OpenHost(limits);
  // A page that stops reading: once the socket's buffers are full the stream
  // falls behind, and past its limit it ends.
  SocketPtr stalled = Connect(port_);
  ASSERT_TRUE(stalled);
  // The socket sends its request and never reads. Once its buffers fill, the server's writes stall
  // and pushes pile up in the stream's queue.
  Send(*stalled, "GET /" + token_ + "/bridge/events?load=slow HTTP/1.1\r\nHost: " + HostHeader() + "\r\n\r\n");
  ASSERT_TRUE(PumpUntil([&] { return loads_ == 1; }));
  std::vector<std::string> calls;
  for (int i = 0; i < 64; ++i) calls.push_back("call" + std::to_string(i) + "('" + std::string(512u << 10, 'x') + "');");
  for (const std::string& call : calls) EXPECT_TRUE(host_->RunScript(call));
  // Overflow ended the stream, but the channel keeps its load id and the grace has not passed, so
  // every RunScript above still returned true.
  EXPECT_FALSE(host_->PageConnected());  // the stream overflowed and ended

  // The event source comes back having seen none of them.
  EventClient back(Events("slow"));
  // Tens of megabytes through a loaded machine: the bound only catches a hang.
  const std::vector<SseEvent> events = back.WaitForEvents(1 + calls.size(), 120000);
  // Without a Last-Event-ID, the returning event source still gets every call after the zoom,
  // whole and in order, and no reload.
  ASSERT_EQ(events.size(), 1 + calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a half-megabyte string out of any failure message.
    EXPECT_TRUE(events[i + 1].data == calls[i]);
  }
  PumpMainThread(0);
  EXPECT_EQ(loads_, 1);
}

TEST_F(BridgeHost, APageThatCannotBeMendedCallByCallIsToldToLoadAgain) {
  // Three reconnects with the current load id that cannot be mended. A grace of 0 makes any
  // absence too long. 200 kept bytes cannot hold three calls of over 80 bytes each. An id the load
  // never sent has no calls after it.
  const struct {
    const char* name;
    int graceMs;
    size_t keptBytes;
    bool sendsItsLastId;
    std::string madeUpId;
  } cases[] = {
      {"away longer than the grace", 0, 32u << 20, true, ""},
      {"missed more than is kept", 10000, 200, true, ""},
      {"an id this load never sent", 10000, 32u << 20, false, "999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBridgeLimits limits;
    limits.reconnectGraceMs = c.graceMs;
    limits.keptBytes = c.keptBytes;
    // Each case opens a fresh host, so loads_ is reset by hand below.
    OpenHost(limits);
    loads_ = 0;
    std::string lastSeen = c.madeUpId;
    {
      EventClient page(Events("load-1"));
      ASSERT_TRUE(PumpUntil([&] { return loads_ == 1; }));
      EXPECT_TRUE(host_->RunScript("seen();"));
      const std::vector<SseEvent> seen = page.WaitForEvents(2);
      ASSERT_EQ(seen.size(), 2u);
      if (c.sendsItsLastId) lastSeen = seen.back().id;
      page.Abort();
      ASSERT_TRUE(WaitUntil([&] { return !host_->PageConnected(); }));
    }
    // The results are ignored because they differ by case. With a grace of 0 these calls are
    // refused, and the replay is marked lost.
    for (int i = 0; i < 3; ++i) host_->RunScript("missed" + std::to_string(i) + "('" + std::string(80, 'm') + "');");
    EventClient again(Events("load-1"), lastSeen);
    // The reload comes straight after the zoom, and the page is sent none of the missed calls.
    EXPECT_EQ(DataOf(again.WaitForEvents(2)), (std::vector<std::string>{"zoom", "reload"}));
    PumpMainThread(0);
    EXPECT_EQ(loads_, 1);  // the new load comes with the page's new id
  }
}

TEST_F(BridgeHost, ANewerPageReplacesTheOlderForGood) {
  EventClient older(Events("older"));
  ASSERT_EQ(older.WaitForEvents(1).size(), 1u);
  EventClient newer(Events("newer"));
  ASSERT_EQ(newer.WaitForEvents(1).size(), 1u);
  // The older stream's 200 response finishes normally once End wakes its thread.
  EXPECT_EQ(older.WaitDone(), 200);  // its stream was ended
  ASSERT_TRUE(PumpUntil([&] { return loads_ == 2; }));

  // The older page's event source reconnecting is told to stop.
  EventClient comeback(Events("older"));
  // A replaced load id is refused before any stream is made: a 204 with no body.
  EXPECT_EQ(comeback.WaitDone(), 204);
  // The request is already done, so this returns at once and holds no events.
  EXPECT_TRUE(comeback.WaitForEvents(1).empty());

  EXPECT_TRUE(host_->RunScript("toNewer();"));
  const std::vector<SseEvent> events = newer.WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u) << Describe(events);
  EXPECT_EQ(events[1].data, "toNewer();");
  // The comeback did not take the newer page's stream: it still gets calls and stays open.
  EXPECT_FALSE(newer.Done());
  // The older stream got nothing after its zoom.
  EXPECT_EQ(older.WaitForEvents(2).size(), 1u);
  PumpMainThread(0);
  EXPECT_EQ(loads_, 2);
}

TEST_F(BridgeHost, ZoomIsKeptSentAndResentOnConnect) {
  host_->SetZoomFactor(1.25);
  // Set before any page connects, the factor is kept and becomes the first event of the next
  // stream.
  EXPECT_EQ(host_->ZoomFactor(), 1.25);
  EventClient page(Events("load-1"));
  std::vector<SseEvent> events = page.WaitForEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "zoom");
  // std::to_chars writes the shortest form that reads back exactly: 1.25, not 1.250000.
  EXPECT_EQ(events[0].data, "1.25");

  host_->SetZoomFactor(0.5);
  // Zero, negative and NaN factors return before the lock, leaving the factor and the stream
  // untouched.
  for (const double bad : {0.0, -1.0, std::nan("")}) host_->SetZoomFactor(bad);  // ignored
  EXPECT_EQ(host_->ZoomFactor(), 0.5);
  EXPECT_TRUE(host_->RunScript("after();"));
  events = page.WaitForEvents(3);
  ASSERT_EQ(events.size(), 3u) << Describe(events);
  EXPECT_EQ(events[1].event, "zoom");
  EXPECT_EQ(events[1].data, "0.5");
  EXPECT_EQ(events[2].data, "after();");
}

TEST_F(BridgeHost, ListensOn127001Only) {
  EXPECT_TRUE(ConnectTcp("127.0.0.1", port_, kHangMs).ok());
  // Other addresses of this machine: the rest of the loopback range, and IPv6's.
  for (const char* address : {"127.0.0.2", "::1"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(ConnectTcp(address, port_, kHangMs).ok());
  }
}

TEST_F(BridgeHost, ClosingEndsTheStreamAndDropsWhatWaitsForTheMainThread) {
  EventClient page(Events("load-1"));
  ASSERT_EQ(page.WaitForEvents(1).size(), 1u);
  Result<HttpResponse> response = Post("late");
  ASSERT_TRUE(response.ok());
  // Destroying the host ends the stream, stops the server and clears alive, so the queued
  // onMessage finds no host.
  host_.reset();  // with the page connected and the message not yet handed over
  // Either a finished 200 or a cut connection (-1) passes; 0 would mean WaitDone timed out.
  EXPECT_NE(page.WaitDone(), 0);  // the stream ended (cut or finished), no hang
  PumpMainThread(0);
  // The message posted before the reset never reaches onMessage, even after the pump runs it.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(loads_, 0);
}

}  // namespace
