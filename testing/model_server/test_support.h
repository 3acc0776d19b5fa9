// Helpers shared by the stand-in's tests (test thread only).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/result.h"
#include "base/scratch_folder.h"
#include "base/socket.h"
#include "model_server/standin_file.h"

// A fresh folder under the system's temporary folder, removed with its contents,
// with helpers to name and write the files of a test.
class TempFolder : public ScratchFolder {
 public:
  std::string File(const std::string& name) const { return (FsPath(path()) / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = File(name);
    std::filesystem::remove(path);
    Status written = AppendLine(path, text);
    EXPECT_TRUE(written.ok()) << written.error();
    return path;
  }
};

// Polls `done` until it holds or `timeout_ms` passes. The bound only catches hangs.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20'000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A loopback port nothing listens on right now.
inline int FreeLoopbackPort() {
  auto listener = ListenLoopback(0);
  EXPECT_TRUE(listener.ok()) << (listener.ok() ? "" : listener.error());
  return listener.ok() ? (*listener)->LocalPort() : 0;
}

// One request to a server on 127.0.0.1 (a JSON body when one is given).
inline Result<HttpResponse> SendLocal(int port, const std::string& method, const std::string& path,
                                      const std::string& body = {}, const HttpBodySink& sink = {}) {
  HttpRequest request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(port) + path;
  request.body = body;
  if (!body.empty()) request.headers = {{"Content-Type", "application/json"}};
  request.connect_timeout_ms = 5'000;
  request.read_timeout_ms = 60'000;
  return HttpSend(request, sink);
}

// Every request in a stand-in's record file, oldest first.
inline std::vector<Json> RecordedRequests(const std::string& recordPath) {
  std::vector<Json> requests;
  const std::string text = ReadFileBytes(recordPath).value_or("");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto entry = Json::Parse(std::string_view(text).substr(start, end - start)); entry.ok()) {
      requests.push_back(std::move(*entry));
    }
    start = end + 1;
  }
  return requests;
}
