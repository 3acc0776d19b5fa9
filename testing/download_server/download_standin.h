// The download server stand-in: serves files over HTTP on 127.0.0.1 with
// ranges and strong ETags, and misbehaves where a request's query asks, so the
// download engine's tests meet dropped connections, ignored ranges, error
// statuses, stalls and slow lines. Runs in-process (tests) or as the program
// download-standin. Thread-safe: each connection is served on its own thread.
//
// Query parameters of GET /<name>:
//   status=N   answer status N with a short text, every time
//   full=1     ignore Range: always the whole file with 200
//   drop=N     announce the whole answer but close after N body bytes
//   stall=N    send N body bytes, then nothing until the client leaves
//   times=K    drop and stall hit the first K requests of this address (1)
//   rate=B     send at most B bytes a second
// GET /moved/<rest> answers 302 with Location /<rest>.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_server.h"
#include "base/result.h"

struct DownloadStandinRequest {
  std::string target;  // path and query as sent
  std::string range;   // the Range header, or empty
  std::string if_range;
  std::string user_agent;
  int status = 0;  // what the stand-in answered
};

class DownloadStandin {
 public:
  DownloadStandin() = default;
  ~DownloadStandin() { Stop(); }
  DownloadStandin(const DownloadStandin&) = delete;
  DownloadStandin& operator=(const DownloadStandin&) = delete;

  // Serves `bytes` at "/<name>" (replacing a file of that name).
  void SetFile(const std::string& name, std::string bytes);
  // Called (on the connection's thread) for each request as it is answered.
  // Set before Start.
  void OnRequest(std::function<void(const DownloadStandinRequest&)> on_request) { on_request_ = std::move(on_request); }
  // Binds 127.0.0.1:port (0 picks a free one) and serves; returns the port.
  Result<int> Start(int port = 0);
  void Stop() { server_.Stop(); }

  // "http://127.0.0.1:<port>/<path>", `path` with any query.
  std::string Url(std::string_view path) const;
  std::vector<DownloadStandinRequest> Requests() const;

 private:
  struct File {
    std::string bytes;
    std::string etag;
  };
  void Serve(const HttpServerRequest& request, HttpResponseWriter& writer);
  void Record(const HttpServerRequest& request, int status);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const File>> files_;
  std::map<std::string, int> seen_;  // requests per target
  std::vector<DownloadStandinRequest> requests_;
  std::function<void(const DownloadStandinRequest&)> on_request_;
  HttpServer server_;
  int port_ = 0;
};
