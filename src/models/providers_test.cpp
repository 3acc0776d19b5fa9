#include "models/providers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/fake_provider.h"

namespace {

using Names = std::vector<std::string>;

TEST(Providers, IsLocalUrl) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"http://localhost:1234/v1/chat/completions", true},
      {"http://LocalHost/v1", true},
      {"http://127.0.0.1:8080/v1/chat/completions", true},
      {"http://127.0.0.5:8000/v1/chat/completions", true},
      {"http://10.0.0.5:8000/v1/chat/completions", false},
      {"http://[::1]:8080/v1/models", true},
      {"http://[2001:db8::1]:8080/v1/models", false},
      {"http://0.0.0.0:8000", true},
      {"http://user:secret@127.0.0.1:5000/v1", true},
      {"http://localhost@api.example.com/v1", false},
      {"localhost:11434/api/tags", true},
      {"https://api.openai.com/v1/chat/completions", false},
      {"https://api.example.com/127.0.0.1/v1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsLocalUrl(c.url), c.local);
  }
}

TEST(Providers, CountsAsLocal) {
  const struct {
    const char* provider;
    const char* baseURL;
    bool local;
  } cases[] = {
      {"LMStudio", "http://192.168.1.20:1234/v1/chat/completions", true},
      {"ollama", "", true},
      {"VLLM", "http://gpu-box:8000/v1/chat/completions", true},
      {"Custom", "http://localhost:5000/v1/chat/completions", true},
      {"Custom", "http://127.0.0.5:8000/v1/chat/completions", true},
      {"Custom", "http://10.0.0.5:8000/v1/chat/completions", false},
      {"OpenAI", "https://api.openai.com/v1/chat/completions", false},
      {"Internal", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.baseURL);
    EXPECT_EQ(ProviderCountsAsLocal(c.provider, c.baseURL), c.local);
  }
}

// The settings window shows "Get one" for a key page and lets the user edit
// the base URL of a row with a web site; the rows must agree with that.
TEST(Providers, OnlineRowsHaveKeyPagesLocalOnesNone) {
  for (const TProviderRow& row : kProviderTable) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(!row.keyPage.empty(), !row.baseURL.empty() && !IsLocalUrl(row.baseURL));
    EXPECT_EQ(!row.website.empty(), !row.baseURL.empty());
    for (const std::string_view address : {row.website, row.baseURL, row.keyPage}) {
      if (address.empty()) continue;
      EXPECT_EQ(address.rfind("http", 0), 0u) << address;
    }
  }
}

class ProviderListTest : public ::testing::Test {
 protected:
  ProviderListTest() {
    sources_.anthropicModelsUrl = fake_.Url("/anthropic/v1/models");
    sources_.geminiModelsUrl = fake_.Url("/gemini/v1/models");
  }

  TModelList List(const std::string& provider, const std::string& baseURL, const std::string& apiKey = "") {
    return ProviderModelList(provider, baseURL, apiKey, "", sources_);
  }

  TFakeProvider fake_;
  TModelListSources sources_;
};

TEST_F(ProviderListTest, AddressAndKeyHeadersPerProvider) {
  const std::string idList = R"({"object":"list","data":[{"id":"m1","object":"model"}]})";
  fake_.Answer("/v1/models", idList);
  fake_.Answer("/api/tags", R"({"models":[{"name":"m1","model":"m1"}]})");
  fake_.Answer("/anthropic/v1/models", idList);
  fake_.Answer("/gemini/v1/models", R"({"models":[{"name":"models/m1"}]})");

  using Headers = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* provider;
    const char* basePath;
    const char* key;
    const char* target;
    Headers headers;  // expected, with "" for a header that must be absent
  } cases[] = {
      {"Custom", "/v1/chat/completions", "sk-custom", "/v1/models", {{"Authorization", "Bearer sk-custom"}}},
      {"LMStudio", "/v1/chat/completions", "", "/v1/models", {{"Authorization", ""}}},
      {"Ollama", "/V1/Chat/Completions", "ok-1", "/api/tags", {{"Authorization", "Bearer ok-1"}}},
      {"vLLM", "/v1/chat/completions", "vk", "/v1/models", {{"Authorization", "Bearer vk"}}},
      {"OpenAI", "/v1/chat/completions", "sk-o", "/v1/models", {{"Authorization", "Bearer sk-o"}}},
      {"NVIDIA", "/v1/chat/completions", "nvapi-1", "/v1/models", {{"Authorization", "Bearer nvapi-1"}}},
      {"Anthropic",
       "/v1/messages",
       "ak-1",
       "/anthropic/v1/models",
       {{"x-api-key", "ak-1"}, {"anthropic-version", "2023-06-01"}, {"Authorization", ""}}},
      {"Gemini",
       "/v1beta/models",
       "g&k 1",
       "/gemini/v1/models?key=g%26k%201",
       {{"Authorization", ""}, {"x-api-key", ""}}},
      {"gemini", "/v1beta/models", "", "/gemini/v1/models", {{"Authorization", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.basePath);
    fake_.ClearRequests();
    const TModelList list = List(c.provider, fake_.Url(c.basePath), c.key);
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.names, Names{"m1"});
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.target);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(FindHeader(requests[0].headers, name), value) << name;
  }
}

TEST_F(ProviderListTest, ReadsTheBody) {
  const std::string gemini(kGeminiApiUrl);  // an online base URL: the server's order is kept
  const struct {
    const char* what;
    const char* provider;
    int status;
    const char* body;
    Names names;
    const char* error;
  } cases[] = {
      {"online order kept, prefix removed", "Gemini", 200,
       R"({"models":[{"name":"models/gemini-2.5-pro"},{"name":"Models/gemini-2.0-flash"},{"name":"models/aqa"}]})",
       {"gemini-2.5-pro", "gemini-2.0-flash", "aqa"}, ""},
      {"local list sorted", "vLLM", 200, R"({"data":[{"id":"qwen-vl"},{"id":"Mistral"},{"id":"llava"}]})",
       {"llava", "Mistral", "qwen-vl"}, ""},
      {"id before name, name without id, once each, only objects", "vLLM", 200,
       R"({"data":[{"id":"b","name":"ignored"},{"name":"a"},{"id":"b"},"c",7,{"object":"model"}]})", {"a", "b"}, ""},
      {"data before models", "Gemini", 200, R"({"data":[{"id":"from-data"}],"models":[{"id":"from-models"}]})",
       {"from-data"}, ""},
      {"not JSON", "vLLM", 200, "<html>busy</html>", {}, "unreadable response"},
      {"no list in the object", "vLLM", 200, R"({"object":"list"})", {}, "unreadable response"},
      {"list that is not an array", "vLLM", 200, R"({"data":{"id":"x"}})", {}, "unreadable response"},
      {"top level array", "vLLM", 200, R"([{"id":"x"}])", {}, "unreadable response"},
      {"server error", "vLLM", 500, R"({"error":{"message":"internal"}})", {}, "unreadable response"},
      {"empty list", "vLLM", 200, R"({"data":[]})", {}, "no models found"},
      {"nothing named", "Gemini", 200, R"({"models":[{"displayName":"x"}]})", {}, "no models found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool online = std::string(c.provider) == "Gemini";
    fake_.Answer(online ? "/gemini/v1/models" : "/v1/models", c.body, c.status);
    const TModelList list = List(c.provider, online ? gemini : fake_.Url("/v1/chat/completions"));
    EXPECT_EQ(list.names, c.names);
    EXPECT_EQ(list.error, c.error);
  }
}

TEST_F(ProviderListTest, OllamaNamesFromTags) {
  fake_.Answer("/api/tags", R"({"models":[{"name":"qwen2.5vl:7b","model":"qwen2.5vl:7b"},{"name":"gemma3:4b"}]})");
  const TModelList list = List("Ollama", fake_.Url("/v1/chat/completions"));
  EXPECT_EQ(list.error, "");
  EXPECT_EQ(list.names, (Names{"gemma3:4b", "qwen2.5vl:7b"}));
}

TEST_F(ProviderListTest, FailuresAreErrorTextsWithoutTheKey) {
  EXPECT_EQ(List("Custom", "  ").error, "no Base URL");
  EXPECT_EQ(List("OpenAI", "").error, "no Base URL");

  const std::string key = "AIzaSecretKey123";
  sources_.geminiModelsUrl = RefusingUrl("/v1/models");
  sources_.anthropicModelsUrl = RefusingUrl("/v1/models");
  for (const char* provider : {"Gemini", "Anthropic", "Custom"}) {
    SCOPED_TRACE(provider);
    const TModelList list = List(provider, RefusingUrl("/v1/chat/completions"), key);
    EXPECT_TRUE(list.names.empty());
    EXPECT_EQ(list.error.rfind("HTTP GET http://127.0.0.1:", 0), 0u) << list.error;
    EXPECT_EQ(list.error.find(key), std::string::npos) << list.error;
  }
}

TEST_F(ProviderListTest, InternalListsTheCatalogue) {
  std::vector<std::string> roles;
  Names catalogue = {"qwen-vl-chosen", "a-first-entry", "b-second"};
  sources_.catalogNames = [&](std::string role) {
    roles.push_back(role);
    return catalogue;
  };
  // The machine's choice stays first: the catalogue's order is not sorted away.
  TModelList list = ProviderModelList("Internal", fake_.Url("/v1/chat/completions"), "", "", sources_);
  EXPECT_EQ(list.names, catalogue);
  EXPECT_EQ(list.error, "");
  list = ProviderModelList("internal", "", "", "grounder", sources_);
  EXPECT_EQ(list.names, catalogue);
  EXPECT_EQ(roles, (std::vector<std::string>{"brain", "grounder"}));
  EXPECT_TRUE(fake_.Requests().empty());

  const char* missing = "The curated model list (agent\\models.json) is missing or empty.";
  catalogue.clear();
  list = ProviderModelList("Internal", "", "", "brain", sources_);
  EXPECT_TRUE(list.names.empty());
  EXPECT_EQ(list.error, missing);
  sources_.catalogNames = nullptr;
  EXPECT_EQ(ProviderModelList("Internal", "", "", "brain", sources_).error, missing);
}

}  // namespace
