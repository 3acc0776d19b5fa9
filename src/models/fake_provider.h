// A provider on loopback for the provider tests: answers each path with a
// canned status and body (404 for any other) and records what it was asked.
// Test code only; the handler runs on the server's connection threads.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/http_server.h"

class TFakeProvider {
 public:
  struct Request {
    std::string target;  // path and query as sent
    HttpHeaders headers;
  };

  TFakeProvider() {
    const Result<int> port = server_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
      std::pair<int, std::string> answer{404, "not here"};
      {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.target, request.headers});
        if (const auto found = answers_.find(request.path); found != answers_.end()) answer = found->second;
      }
      writer.Send(answer.first, "application/json", answer.second);
    });
    EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.error());
    port_ = port.value_or(0);
  }

  void Answer(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }

  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<Request> requests_;
  HttpServer server_;  // last: stops before what its handler uses goes away
};

// A loopback address where nothing listens: the port of a server that has stopped.
inline std::string RefusingUrl(const std::string& path) {
  HttpServer server;
  const Result<int> port = server.Start(0, [](const HttpServerRequest&, HttpResponseWriter& writer) {
    writer.Send(500, "text/plain", "");
  });
  EXPECT_TRUE(port.ok());
  server.Stop();
  return "http://127.0.0.1:" + std::to_string(port.value_or(0)) + path;
}
