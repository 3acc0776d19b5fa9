#include "app/knowledge_connect.h"

#include <gtest/gtest.h>

TEST(KnowledgeConnect, TargetFollowsTheSettingAndTheServer) {
  struct Case {
    const char* settings;
    bool running;
    const char* key;
  } cases[] = {
      {R"({"useRAG": true, "embedder": {"model": "nomic"}})", true, "http://127.0.0.1:8093/v1/embeddings|nomic"},
      {R"({"embedder": {"model": " "}})", true, "http://127.0.0.1:8093/v1/embeddings|bge-m3 (multilingual)"},
      {R"({})", true, "http://127.0.0.1:8093/v1/embeddings|bge-m3 (multilingual)"},
      {R"({"useRAG": true})", false, ""},
      {R"({"useRAG": false})", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const TRetrievalTarget target = RetrievalTarget(Json::Parse(c.settings).value(), c.running, 8093);
    EXPECT_EQ(target.Key(), c.key);
  }
  EXPECT_FALSE(RetrievalTarget(Json::Parse(R"({"useRAG": false})").value(), true, 8093).wanted);
}
