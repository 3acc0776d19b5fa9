// Test support: the model-server stand-in as an embedder, served in-process on
// loopback, with every request it gets recorded so tests can count the
// embedding requests. Test thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/scratch_folder.h"
#include "model_server/model_server.h"
#include "model_server/scenario.h"

class TEmbedderStandin {
 public:
  // With `apiKey`, requests without "Authorization: Bearer <apiKey>" get 401.
  explicit TEmbedderStandin(const std::string& zeroWhenContains = {}, const std::string& apiKey = {}) {
    Scenario scenario = DefaultScenario();
    scenario.embeddings.zero_when_contains = zeroWhenContains;
    StandinOptions options;
    options.port = 0;
    options.model = "embed.gguf";
    options.embeddings = true;
    options.api_key = apiKey;
    options.record_path = record_;
    server_ = std::make_unique<ModelServerStandin>(options, scenario, StandinHooks{});
    auto port = server_->Start();
    EXPECT_TRUE(port.ok()) << port.error();
    port_ = port.value_or(0);
    // Ready when it says so; the bound only catches a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server_->Loaded() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(server_->Loaded());
  }

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/embeddings"; }
  std::string Folder() const { return folder_.path(); }

  // The bodies of the embedding requests so far.
  std::vector<Json> Requests() const {
    std::vector<Json> bodies;
    auto text = ReadFileBytes(record_);
    if (!text) return bodies;
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      auto entry = Json::Parse(std::string_view(*text).substr(start, end - start));
      if (entry && (*entry)["path"].AsString() == "/v1/embeddings") bodies.push_back((*entry)["body"]);
      start = end + 1;
    }
    return bodies;
  }
  size_t Count() const { return Requests().size(); }
  void Stop() { server_->Stop(); }

 private:
  ScratchFolder folder_;
  std::string record_ = JoinPath(folder_.path(), "record.jsonl");
  std::unique_ptr<ModelServerStandin> server_;
  int port_ = 0;
};
