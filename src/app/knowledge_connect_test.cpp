#include "app/knowledge_connect.h"

#include <gtest/gtest.h>

#include "models/local_server_key.h"

TEST(KnowledgeConnect, TargetFollowsTheSettingAndTheServer) {
  const std::string local = "http://127.0.0.1:8093/v1/embeddings";
  const std::string localKey = "Bearer " + LocalServerKey();
  struct Case {
    const char* settings;
    bool running;
    std::string address, model, authorization;
  } cases[] = {
      {R"({"useRAG": true, "embedder": {"model": "nomic"}})", true, local, "nomic", localKey},
      {R"({"embedder": {"model": " "}})", true, local, "bge-m3 (multilingual)", localKey},
      {R"({})", true, local, "bge-m3 (multilingual)", localKey},
      {R"({"useRAG": true})", false, "", "", ""},
      {R"({"useRAG": false})", true, "", "", ""},
      // An online endpoint needs no local server, and carries its own key.
      {R"({"embedder": {"provider": "OpenAI", "baseURL": "https://api.example.test/v1/", "apiKey": "sk-1",
           "model": "text-embed"}})",
       false, "https://api.example.test/v1/embeddings", "text-embed", "Bearer sk-1"},
      {R"({"embedder": {"provider": "vLLM", "baseURL": "http://10.0.0.2:8000/v1/embeddings"}})", false,
       "http://10.0.0.2:8000/v1/embeddings", "bge-m3 (multilingual)", ""},
      // "Internal", or no address, is the local server.
      {R"({"embedder": {"provider": "Internal", "baseURL": "https://api.example.test/v1"}})", true, local,
       "bge-m3 (multilingual)", localKey},
      {R"({"embedder": {"provider": "OpenAI", "baseURL": " "}})", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const TRetrievalTarget target = RetrievalTarget(Json::Parse(c.settings).value(), c.running, 8093);
    EXPECT_EQ(target.address, c.address);
    EXPECT_EQ(target.model, c.model);
    EXPECT_EQ(FindHeader(target.headers, "Authorization"), c.authorization);
    EXPECT_EQ(target.Key().empty(), c.address.empty());
  }
  EXPECT_FALSE(RetrievalTarget(Json::Parse(R"({"useRAG": false})").value(), true, 8093).wanted);

  // A new key alone is a new connection.
  Json settings = Json::Parse(R"({"embedder": {"provider": "OpenAI", "baseURL": "https://e.test", "apiKey": "a"}})").value();
  const std::string before = RetrievalTarget(settings, false, 0).Key();
  settings["embedder"]["apiKey"] = "b";
  EXPECT_NE(RetrievalTarget(settings, false, 0).Key(), before);
}
