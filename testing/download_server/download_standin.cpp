#include "download_server/download_standin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/sha256.h"
#include "base/text.h"

namespace {

int64_t QueryNumber(const HttpServerRequest& request, std::string_view name, int64_t fallback) {
  const std::string text = request.QueryParam(name);
  return text.empty() ? fallback : std::strtoll(text.c_str(), nullptr, 10);
}

// The first byte asked for by "bytes=N-" (or "bytes=N-M"); -1 without a range.
int64_t RangeStart(const std::string& range) {
  if (!StartsWithIgnoreCase(range, "bytes=")) return -1;
  const std::string from = range.substr(6, range.find('-') == std::string::npos ? std::string::npos : range.find('-') - 6);
  if (from.empty() || from.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtoll(from.c_str(), nullptr, 10);
}

}  // namespace

void DownloadStandin::SetFile(const std::string& name, std::string bytes) {
  auto file = std::make_shared<File>();
  file->etag = '"' + Sha256Hex(bytes).substr(0, 16);
  file->etag += '"';
  file->bytes = std::move(bytes);
  std::lock_guard lock(mutex_);
  files_[name] = std::move(file);
}

Result<int> DownloadStandin::Start(int port) {
  Result<int> bound = server_.Start(port, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
    Serve(request, writer);
  });
  if (bound) port_ = *bound;
  return bound;
}

std::string DownloadStandin::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

std::vector<DownloadStandinRequest> DownloadStandin::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void DownloadStandin::Record(const HttpServerRequest& request, int status) {
  const DownloadStandinRequest record{request.target, request.Header("Range"), request.Header("If-Range"),
                                      request.Header("User-Agent"), status};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
  }
  if (on_request_) on_request_(record);
}

void DownloadStandin::Serve(const HttpServerRequest& request, HttpResponseWriter& writer) {
  if (request.path.starts_with("/moved/")) {
    Record(request, 302);
    const std::string to = request.path.substr(6) + (request.query.empty() ? "" : "?" + request.query);
    writer.Send(302, "text/plain", "moved", {{"Location", to}});
    return;
  }
  std::shared_ptr<const File> file;
  int count = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(request.path.substr(1));
    if (found != files_.end()) file = found->second;
    count = ++seen_[request.target];
  }
  if (!file) {
    Record(request, 404);
    writer.Send(404, "text/plain", "no such file");
    return;
  }
  if (const int status = static_cast<int>(QueryNumber(request, "status", 0)); status > 0) {
    Record(request, status);
    writer.Send(status, "text/plain", "scripted answer " + std::to_string(status));
    return;
  }

  const int64_t size = static_cast<int64_t>(file->bytes.size());
  int64_t start = request.QueryParam("full") == "1" ? -1 : RangeStart(request.Header("Range"));
  // If-Range with another entity's validator: the whole (changed) file.
  if (const std::string if_range = request.Header("If-Range"); !if_range.empty() && if_range != file->etag) start = -1;
  if (start >= size) {
    Record(request, 416);
    writer.Send(416, "text/plain", "", {{"Content-Range", "bytes */" + std::to_string(size)}});
    return;
  }
  const bool ranged = start >= 0;
  if (!ranged) start = 0;
  const int status = ranged ? 206 : 200;
  Record(request, status);
  HttpHeaders headers = {{"Content-Type", "application/octet-stream"},
                         {"Content-Length", std::to_string(size - start)},
                         {"ETag", file->etag},
                         {"Accept-Ranges", "bytes"}};
  if (ranged) headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
  if (!writer.Begin(status, headers)) return;

  const bool faulty = count <= QueryNumber(request, "times", 1);
  const int64_t drop = faulty ? QueryNumber(request, "drop", -1) : -1;
  const int64_t stall = faulty ? QueryNumber(request, "stall", -1) : -1;
  int64_t end = size;
  if (drop >= 0) end = std::min(size, start + drop);
  if (stall >= 0) end = std::min(size, start + stall);
  const int64_t rate = QueryNumber(request, "rate", 0);
  // A rate is kept by sending a twentieth of it every 50 ms.
  const int64_t piece = rate > 0 ? std::max<int64_t>(1, rate / 20) : 64 * 1024;
  for (int64_t at = start; at < end; at += piece) {
    if (!writer.Write(std::string_view(file->bytes).substr(static_cast<size_t>(at), static_cast<size_t>(std::min(piece, end - at))))) {
      return;
    }
    if (rate > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (stall >= 0) {
    while (!writer.ClientGone()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return;
  }
  if (drop >= 0) return;  // the body ends short: the connection closes
  writer.End();
}
