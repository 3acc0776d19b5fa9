#include "app/bridge_page_host.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "app/bridge_files.h"
#include "app/bridge_replay.h"
#include "app/bridge_request.h"
#include "app/bridge_stream.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/random_bytes.h"
#include "base/sha256.h"

namespace {

constexpr size_t kTokenBytes = 32;  // 64 hex digits
// How long a stream thread waits before it looks at its client and the server again.
constexpr int kStreamSliceMs = 200;
constexpr auto kPingInterval = std::chrono::seconds(15);
// Load ids of replaced pages kept, so they cannot come back by reconnecting.
constexpr size_t kReplacedLoadsKept = 32;
constexpr size_t kMaxLoadIdLength = 128;
constexpr size_t kMaxMessageBytes = 4u << 20;  // a page message: typed text and file names
constexpr size_t kMaxConnections = 32;

bool IsValidLoadId(const std::string& id) {
  if (id.empty() || id.size() > kMaxLoadIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::string FormatZoom(double factor) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, factor);
  return std::string(text, written.ptr);
}

void Refuse(HttpResponseWriter& writer, int status) { writer.Send(status, "", "", BridgeHeaders()); }

// A 204 carries no Content-Length, so it is begun and ended rather than sent.
void NoContent(HttpResponseWriter& writer) {
  writer.Begin(204, BridgeHeaders());
  writer.End();
}

}  // namespace

// One page the bridge serves: its stream, its loads and the calls kept for it.
struct TBridgeChannel {
  explicit TBridgeChannel(std::string page, size_t keptBytes) : page(std::move(page)), replay(keptBytes) {}

  const std::string page;  // the page's file name without ".htm" ("agent", "settings")

  // Main thread only.
  TPageHostEvents events;

  // Guarded by the Shared mutex.
  std::shared_ptr<TBridgeStream> stream;
  std::string lastLoadId;
  std::deque<std::string> replacedLoads;
  TBridgeReplay replay;
  // When the current load's stream went away; empty while one is connected.
  std::optional<std::chrono::steady_clock::time_point> goneSince;
};

struct TBridgePageHost::Shared {
  Shared(std::string folder, TBridgeLimits limits)
      : agentFolder(std::move(folder)), limits(limits), main("agent", limits.keptBytes) {}

  const std::string agentFolder;
  const TBridgeLimits limits;
  // Set before the server starts, read-only afterwards.
  std::string token;
  std::atomic<int> port{0};

  // Main thread only.
  bool alive = true;

  std::mutex mutex;  // guards the channels' streams and loads, and the zoom
  double zoom = 1.0;
  TBridgeChannel main;
  // Further pages on the same bridge; added before serving starts, so the
  // list itself is read without the lock.
  std::vector<std::unique_ptr<TBridgeChannel>> pages;

  // The channel a request names with "page" (none: the chat page); null for a page not served.
  TBridgeChannel* ChannelOf(const HttpServerRequest& request);
  void Serve(const std::shared_ptr<Shared>& self, const HttpServerRequest& request, HttpResponseWriter& writer);
  void ServeEvents(const std::shared_ptr<Shared>& self, TBridgeChannel& channel, const HttpServerRequest& request,
                   HttpResponseWriter& writer);
  void ServePost(const std::shared_ptr<Shared>& self, TBridgeChannel& channel, const HttpServerRequest& request,
                 HttpResponseWriter& writer);
  // Queues `call` for the main thread, where it runs with the channel's events unless the host is gone.
  static Status Deliver(const std::shared_ptr<Shared>& self, TBridgeChannel& channel,
                        std::function<void(const TPageHostEvents&)> call);
  // Shared by the chat page's host and the further pages' hosts.
  bool RunScript(TBridgeChannel& channel, const std::string& call);
  bool PageConnected(const TBridgeChannel& channel);
  std::string Url(const std::string& page) const;
};

Status TBridgePageHost::Shared::Deliver(const std::shared_ptr<Shared>& self, TBridgeChannel& channel,
                                        std::function<void(const TPageHostEvents&)> call) {
  return PostToMainThread([self, &channel, call = std::move(call)] {
    if (self->alive) call(channel.events);
  });
}

TBridgeChannel* TBridgePageHost::Shared::ChannelOf(const HttpServerRequest& request) {
  const std::string page = request.QueryParam("page");
  if (page.empty() || page == main.page) return &main;
  for (const auto& channel : pages) {
    if (channel->page == page) return channel.get();
  }
  return nullptr;
}

void TBridgePageHost::Shared::Serve(const std::shared_ptr<Shared>& self, const HttpServerRequest& request,
                                    HttpResponseWriter& writer) {
  const TBridgeCheck check = CheckBridgeRequest(request, port.load(), token);
  if (check.status != 0) return Refuse(writer, check.status);
  const std::string_view route = check.route;
  constexpr std::string_view kFiles = "/agent/";
  if (route.substr(0, kFiles.size()) == kFiles) {
    if (request.method != "GET" && request.method != "HEAD") return Refuse(writer, 405);
    return ServeAgentFile(agentFolder, route.substr(kFiles.size()), writer);
  }
  if (route == "/bridge/media") {
    if (request.method != "GET" && request.method != "HEAD") return Refuse(writer, 405);
    return ServeLocalMedia(request.QueryParam("path"), writer);
  }
  if (route != "/bridge/events" && route != "/bridge/post") return Refuse(writer, 404);
  TBridgeChannel* channel = ChannelOf(request);
  if (!channel) return Refuse(writer, 404);
  if (route == "/bridge/events") return ServeEvents(self, *channel, request, writer);
  ServePost(self, *channel, request, writer);
}

void TBridgePageHost::Shared::ServeEvents(const std::shared_ptr<Shared>& self, TBridgeChannel& channel,
                                          const HttpServerRequest& request, HttpResponseWriter& writer) {
  if (request.method != "GET") return Refuse(writer, 405);
  const std::string loadId = request.QueryParam("load");
  if (!IsValidLoadId(loadId)) return Refuse(writer, 400);

  const uint64_t lastSeen = ParseLastEventId(request.Header("Last-Event-ID"));

  std::shared_ptr<TBridgeStream> stream;
  bool newLoad = false;
  bool replaced = false;
  {
    std::lock_guard lock(mutex);  // never held while writing to a client
    replaced = std::find(channel.replacedLoads.begin(), channel.replacedLoads.end(), loadId) != channel.replacedLoads.end();
    if (!replaced) {
      if (channel.stream) channel.stream->End();  // one page at a time: the older stream ends
      newLoad = loadId != channel.lastLoadId;
      if (newLoad && !channel.lastLoadId.empty()) {
        channel.replacedLoads.push_back(channel.lastLoadId);
        if (channel.replacedLoads.size() > kReplacedLoadsKept) channel.replacedLoads.pop_front();
      }
      if (newLoad) channel.replay.StartLoad();
      channel.lastLoadId = loadId;
      channel.goneSince.reset();
      // What the page missed while away, when it can be mended call by call.
      std::optional<std::vector<std::string>> missed;
      if (newLoad) {
        missed.emplace();
      } else {
        missed = channel.replay.Since(lastSeen);
      }
      size_t missedBytes = 0;
      if (missed) {
        for (const std::string& event : *missed) missedBytes += event.size();
      }
      stream = std::make_shared<TBridgeStream>(loadId, limits.streamQueueBytes + missedBytes);
      channel.stream = stream;
      // The factor goes first, so the page shows at its zoom before any call runs.
      stream->Push(FormatPageEvent("zoom", FormatZoom(zoom)));
      if (!missed) {
        // Calls are gone: the page loads again and gets the whole state.
        channel.replay.StartLoad();
        stream->Push(FormatPageEvent("reload", ""));
      } else {
        for (const std::string& event : *missed) stream->Push(event);
      }
    }
  }
  if (replaced) {
    // A replaced page's event source reconnecting: 204 tells it to stop for
    // good, so two pages never take the stream from each other in turn.
    writer.CloseAfter();
    return NoContent(writer);
  }
  // Posted once the stream is in place, so the calls the main thread makes
  // for the load reach the page.
  if (newLoad) {
    // Fails only once the main thread stopped taking calls: the program is closing.
    static_cast<void>(Deliver(self, channel, [](const TPageHostEvents& events) {
      if (events.onPageLoaded) events.onPageLoaded();
    }));
  }

  HttpHeaders headers = BridgeHeaders();
  headers.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
  using Clock = std::chrono::steady_clock;
  auto nextPing = Clock::now() + kPingInterval;
  bool open = writer.Begin(200, headers);
  while (open) {
    const std::vector<std::string> events = stream->Take(kStreamSliceMs);
    if (stream->Ended()) break;
    if (!events.empty()) {
      // A burst of calls (download progress) goes out as one write.
      std::string burst;
      for (const std::string& event : events) burst += event;
      open = writer.Write(burst);
    }
    if (open && Clock::now() >= nextPing) {
      open = writer.Write(": ping\n\n");
      nextPing = Clock::now() + kPingInterval;
    }
    if (open && events.empty() && writer.ClientGone()) open = false;
  }
  {
    std::lock_guard lock(mutex);
    if (channel.stream == stream) {
      channel.stream.reset();
      channel.goneSince = std::chrono::steady_clock::now();
    }
  }
  stream->End();
  writer.CloseAfter();
}

void TBridgePageHost::Shared::ServePost(const std::shared_ptr<Shared>& self, TBridgeChannel& channel,
                                        const HttpServerRequest& request, HttpResponseWriter& writer) {
  if (request.method != "POST") return Refuse(writer, 405);
  // Handed over before the answer: the page sends its next message only after
  // this one was answered, so main-thread order is the page's order.
  const Status posted = Deliver(self, channel, [message = request.body](const TPageHostEvents& events) {
    if (events.onMessage) events.onMessage(message);
  });
  if (!posted) return Refuse(writer, 503);
  NoContent(writer);
}

TBridgePageHost::TBridgePageHost(std::string agentFolder, TBridgeLimits limits)
    : shared_(std::make_shared<Shared>(std::move(agentFolder), limits)) {}

TBridgePageHost::~TBridgePageHost() {
  {
    std::lock_guard lock(shared_->mutex);
    // Wakes the streams' threads at once.
    if (shared_->main.stream) shared_->main.stream->End();
    for (const auto& channel : shared_->pages) {
      if (channel->stream) channel->stream->End();
    }
  }
  server_.Stop();
  shared_->alive = false;  // calls still queued for the main thread find no host
}

void TBridgePageHost::SetEvents(TPageHostEvents events) { shared_->main.events = std::move(events); }

Status TBridgePageHost::Open() {
  if (shared_->port.load() != 0) return MakeError("Page bridge: already serving at " + Url());
  if (!FolderExists(shared_->agentFolder)) {
    return MakeError("Page bridge: the agent folder " + shared_->agentFolder + " does not exist");
  }
  Result<std::string> random = RandomBytes(kTokenBytes);
  if (!random) return MakeError("Page bridge: no random source for the page token: " + random.error());
  shared_->token = HexLower(*random);
  std::weak_ptr<Shared> weak = shared_;
  // The gate runs on the request line and headers alone: a request without the
  // token never has its body read, and no message needs more than a few
  // megabytes, nor the one page more than a few connections.
  HttpServerLimits limits;
  limits.max_body_bytes = kMaxMessageBytes;
  limits.max_connections = kMaxConnections;
  limits.check_head = [weak](const HttpServerRequest& head) {
    const std::shared_ptr<Shared> shared = weak.lock();
    return shared ? CheckBridgeRequest(head, shared->port.load(), shared->token).status : 503;
  };
  server_.SetLimits(limits);
  Result<int> port = server_.Start(0, [weak](const HttpServerRequest& request, HttpResponseWriter& writer) {
    if (std::shared_ptr<Shared> shared = weak.lock()) shared->Serve(shared, request, writer);
  });
  if (!port) return MakeError("Page bridge: cannot serve the page: " + port.error());
  shared_->port = *port;
  return {};
}

bool TBridgePageHost::RunScript(const std::string& call) { return shared_->RunScript(shared_->main, call); }

bool TBridgePageHost::Shared::RunScript(TBridgeChannel& channel, const std::string& call) {
  std::lock_guard lock(mutex);
  if (channel.lastLoadId.empty()) return false;  // no page yet: the caller keeps what matters for the load
  if (!channel.stream || channel.stream->Ended()) {
    // The page left (its stream dropped or fell behind): it usually comes back
    // within seconds and gets the call then. Gone longer, it counts as closed.
    const auto now = std::chrono::steady_clock::now();
    if (!channel.goneSince) channel.goneSince = now;
    if (now - *channel.goneSince >= std::chrono::milliseconds(limits.reconnectGraceMs)) {
      channel.replay.MarkLost();
      return false;
    }
    channel.replay.Add(call);
    return true;
  }
  // A push that overflows ends the stream; the page reconnects and is sent
  // this call from what is kept.
  channel.stream->Push(channel.replay.Add(call));
  return true;
}

double TBridgePageHost::ZoomFactor() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->zoom;
}

void TBridgePageHost::SetZoomFactor(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return;
  std::lock_guard lock(shared_->mutex);
  shared_->zoom = factor;
  if (shared_->main.stream) shared_->main.stream->Push(FormatPageEvent("zoom", FormatZoom(factor)));
}

std::string TBridgePageHost::Shared::Url(const std::string& page) const {
  const int current = port.load();
  if (current == 0) return {};
  return "http://127.0.0.1:" + std::to_string(current) + "/" + token + "/agent/" + page + ".htm";
}

bool TBridgePageHost::Shared::PageConnected(const TBridgeChannel& channel) {
  std::lock_guard lock(mutex);
  return channel.stream && !channel.stream->Ended();
}

std::string TBridgePageHost::Url() const { return shared_->Url(shared_->main.page); }

bool TBridgePageHost::PageConnected() const { return shared_->PageConnected(shared_->main); }

namespace {

// A further page of the bridge as a page host of its own. The chat page's host
// serves it; this one only carries its calls and messages.
class TBridgeSubPage final : public TBridgeSecondPage {
 public:
  TBridgeSubPage(std::shared_ptr<TBridgePageHost::Shared> shared, TBridgeChannel& channel)
      : shared_(std::move(shared)), channel_(channel) {}

  void SetEvents(TPageHostEvents events) override { channel_.events = std::move(events); }
  Status Open() override {
    if (shared_->port.load() == 0) return MakeError("Page bridge: the bridge is not serving yet");
    return {};
  }
  bool RunScript(const std::string& call) override { return shared_->RunScript(channel_, call); }
  double ZoomFactor() const override { return 1.0; }
  void SetZoomFactor(double) override {}
  void Focus() override {}
  void SetVisible(bool) override {}
  std::string Url() const override { return shared_->Url(channel_.page); }
  bool PageConnected() const override { return shared_->PageConnected(channel_); }

 private:
  std::shared_ptr<TBridgePageHost::Shared> shared_;
  TBridgeChannel& channel_;
};

}  // namespace

Result<std::unique_ptr<TBridgeSecondPage>> TBridgePageHost::AddPage(const std::string& page) {
  if (shared_->port.load() != 0) return MakeError("Page bridge: pages are added before serving starts");
  const bool plain = !page.empty() && page.size() <= 32 &&
                     std::all_of(page.begin(), page.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  if (!plain || page == shared_->main.page) return MakeError("Page bridge: not a page name: " + page);
  for (const auto& channel : shared_->pages) {
    if (channel->page == page) return MakeError("Page bridge: the page is served already: " + page);
  }
  shared_->pages.push_back(std::make_unique<TBridgeChannel>(page, shared_->limits.keptBytes));
  return std::unique_ptr<TBridgeSecondPage>(std::make_unique<TBridgeSubPage>(shared_, *shared_->pages.back()));
}
