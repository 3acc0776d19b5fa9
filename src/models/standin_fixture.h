// Test support: model files for the model-server stand-in program, which
// plays llama-server under our supervisor (natively, and as an .exe under
// Wine). Each model file has its scenario beside it ("<model>.scenario.json"),
// so the command line stays exactly the one the supervisor builds. Test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/socket.h"
#include "models/llama_server.h"
#include "model_server/test_support.h"

class StandinModels {
 public:
  // The stand-in program built beside the test program.
  const std::string exe = SiblingProgramPath("model-server-standin");

  const std::string& Folder() const { return folder_.path(); }
  std::string Path(const std::string& name) const { return JoinPath(folder_.path(), name); }

  // A model file (any bytes do) whose server follows `scenarioJson`.
  std::string Model(const std::string& name, const std::string& scenarioJson, size_t bytes = 16) const {
    const std::string path = Path(name);
    EXPECT_TRUE(MakeFolders(ParentFolder(path)).ok());
    EXPECT_TRUE(WriteFileAtomic(path, std::string(bytes, 'm')).ok());
    SetScenario(path, scenarioJson);
    return path;
  }
  // The scenario the next start of this model's server follows.
  static void SetScenario(const std::string& model, const std::string& scenarioJson) {
    Status written = WriteFileAtomic(model + ".scenario.json", scenarioJson);
    EXPECT_TRUE(written.ok()) << written.error();
  }

 private:
  ScratchFolder folder_;
};

// A port nothing listens on right now.
inline int FreePort() {
  auto listener = ListenLoopback(0);
  EXPECT_TRUE(listener.ok()) << (listener.ok() ? "" : listener.error());
  return listener.ok() ? (*listener)->LocalPort() : 0;
}

inline Result<HttpResponse> SendLocal(int port, const std::string& method, const std::string& path,
                                      const std::string& body = {}) {
  HttpRequest request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(port) + path;
  request.body = body;
  if (!body.empty()) request.headers = {{"Content-Type", "application/json"}};
  request.connect_timeout_ms = 5'000;
  request.read_timeout_ms = 60'000;
  return HttpSend(request);
}

// The requests a stand-in recorded (one JSON object a line).
inline std::vector<Json> RecordedRequests(const std::string& recordPath) {
  std::vector<Json> requests;
  const std::string text = ReadFileBytes(recordPath).value_or("");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (auto line = Json::Parse(std::string_view(text).substr(start, end - start)); line.ok()) {
      requests.push_back(std::move(*line));
    }
    start = end + 1;
  }
  return requests;
}

// Waits until the server's process has ended; the bound only catches a hang.
inline bool WaitUntilEnded(const TLlamaServer& server) {
  return WaitFor([&] { return !server.IsRunning(); }, 60'000);
}
