// TBridgePageHost: the page host that serves the agent folder's page to a
// browser over loopback HTTP, for machines without the embedded web view.
//
//   http://127.0.0.1:<port>/<token>/agent/<file>        the page's files
//   http://127.0.0.1:<port>/<token>/bridge/events?load=<id>
//       server-sent events: each script call is one unnamed event, and
//       "event: zoom" carries the zoom factor; ": ping" every 15 s
//   http://127.0.0.1:<port>/<token>/bridge/post          one web message per POST, answered 204
//
// The token is 64 hex digits from the system's random source, new each run.
// Every request passes the checks of bridge_request.h before anything runs.
// Further pages (the settings page) are served by the same bridge: each has
// its own stream and messages, named by "&page=<name>" on the events address
// and "?page=<name>" on the post address (the chat page names none).
//
// One page at a time per page name: a stream with a new load id is a finished page load
// (onPageLoaded) and replaces the stream before it; the replaced page cannot
// come back by reconnecting (its event source is told there is nothing more,
// and stops). A reconnect with the current load id is not a new load: each
// call goes out numbered, and the page's event source, coming back with the
// number it saw last, is sent what it missed. A page that missed more than is
// kept, or was away too long, gets "event: reload" and loads again.
//
// Threads: the TPageHost members on the main thread (as the interface says);
// requests are served on the server's connection threads and every event is
// handed to the main thread with PostToMainThread, in the order the requests
// arrived.
#pragma once

#include <memory>
#include <vector>
#include <string>

#include "app/page_host.h"
#include "base/http_server.h"

struct TBridgeLimits {
  size_t streamQueueBytes = 32u << 20;  // a stream further behind than this ends (the page reconnects)
  size_t keptBytes = 32u << 20;         // calls kept for a page that comes back
  int reconnectGraceMs = 10000;         // how long calls are kept for a page that left
};

// A further page of the bridge as a page host: its events and calls are its
// own; the bridge serves it while the chat page's host lives.
class TBridgeSecondPage : public TPageHost {
 public:
  // The page's address; empty until the bridge serves.
  virtual std::string Url() const = 0;
  virtual bool PageConnected() const = 0;
};

class TBridgePageHost : public TPageHost {
 public:
  // `agentFolder`: the folder holding agent.htm and what it loads.
  explicit TBridgePageHost(std::string agentFolder, TBridgeLimits limits = {});
  ~TBridgePageHost() override;  // stops serving; events still queued are dropped
  TBridgePageHost(const TBridgePageHost&) = delete;
  TBridgePageHost& operator=(const TBridgePageHost&) = delete;

  void SetEvents(TPageHostEvents events) override;
  // Makes the token and starts serving on a free port of 127.0.0.1.
  Status Open() override;
  // Queues the call on the page's stream. True while a page is connected or
  // may still come back for it (it left less than the grace time ago).
  bool RunScript(const std::string& call) override;

  double ZoomFactor() const override;
  // Keeps the factor and sends it to the page (again on every page connection).
  void SetZoomFactor(double factor) override;
  // The page lives in a browser: the window has no view to focus or hide.
  void Focus() override {}
  void SetVisible(bool) override {}

  // The page's address; empty until Open succeeded.
  std::string Url() const;
  // True while a page's event stream is connected. A page that went away
  // (its tab closed) is noticed within a fraction of a second, so the window
  // can open the browser again when the user asks for the window.
  bool PageConnected() const;

  // Another page of the agent folder ("settings" for settings.htm) with a
  // channel of its own. Before Open; the host returned must not outlive this one.
  Result<std::unique_ptr<TBridgeSecondPage>> AddPage(const std::string& page);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  HttpServer server_;
};
