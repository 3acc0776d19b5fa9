#include "models/provider_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http_test_support.h"
#include "base/text.h"
#include "model_server/model_server.h"
#include "models/fake_provider.h"

namespace {

// Must match the checker's prefix byte for byte, or every message comparison fails.
const std::string kWarn = "⚠️ The model ";

std::string NotFoundUsing(const std::string& model, const std::string& provider, const std::string& replacement) {
  return kWarn + "\"" + model + "\" was not found on " + provider + " — using \"" + replacement +
         "\" instead. (Fix it in Settings.)";
}

std::string NoneUsable(const std::string& model, const std::string& provider) {
  return kWarn + "\"" + model + "\" was not found on " + provider + ", and no usable model is available there.";
}

// Appended with no separator: the note begins with its own space after the closing parenthesis.
constexpr const char* kNoteNoVision = " Note: it may have no vision.";

// One fake serves every case; each case replaces the listing body, and the checker is asked for a
// model that is missing, typed, or untyped.
TEST(ProviderCheck, LmStudioListing) {
  TFakeProvider lmStudio;
  const std::string baseURL = lmStudio.Url("/v1/chat/completions");
  const std::string embed = R"({"id":"nomic-embed","type":"embeddings","state":"loaded"})";
  const struct {
    const char* what;
    std::string data;
    const char* model;
    std::string message;
    const char* used;
  } cases[] = {
      {"missing: the one loaded vision model, no note",
       R"({"id":"llama-3","type":"llm","state":"not-loaded"},{"id":"gemma-vl","type":"vlm","state":"not-loaded"},)" +
           embed + R"(,{"id":"qwen2.5-vl","type":"vlm","state":"loaded"})",
       "missing-model", NotFoundUsing("missing-model", "LMStudio", "qwen2.5-vl"), "qwen2.5-vl"},
      {"missing: a loaded text model before an unloaded vision model, with the note",
       R"({"id":"gemma-vl","type":"vlm","state":"not-loaded"},{"id":"llama-3","type":"llm","state":"loaded"})",
       "missing-model", NotFoundUsing("missing-model", "LMStudio", "llama-3") + kNoteNoVision, "llama-3"},
      {"missing: nothing loaded, the first vision model",
       R"({"id":"llama-3","type":"llm"},{"id":"gemma-vl","type":"vlm"})", "missing-model",
       NotFoundUsing("missing-model", "LMStudio", "gemma-vl"), "gemma-vl"},
      {"missing: nothing loaded, no vision, the first model with the note",
       embed + R"(,{"id":"llama-3","type":"llm"},{"id":"phi-4","type":"llm"})", "missing-model",
       NotFoundUsing("missing-model", "LMStudio", "llama-3") + kNoteNoVision, "llama-3"},
      {"missing: only embeddings", embed, "missing-model", NoneUsable("missing-model", "LMStudio"), "missing-model"},
      {"found without vision",
       R"({"id":"qwen2.5-vl","type":"vlm","state":"loaded"},{"id":"llama-3","type":"llm","state":"loaded"})",
       "LLAMA-3",
       kWarn + "\"LLAMA-3\" has no VISION (it cannot see images), so it cannot watch the screen. Please choose a "
               "vision (VL) model in Settings.",
       "LLAMA-3"},
      {"found with vision", R"({"id":"llama-3","type":"llm","state":"loaded"},{"id":"qwen2.5-vl","type":"vlm"})",
       "qwen2.5-vl", "", "qwen2.5-vl"},
      {"found without a type", R"({"id":"llama-3","state":"loaded"})", "llama-3", "", "llama-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The body is wrapped in a "data" array, the only shape the detailed listing accepts.
    lmStudio.Answer("/api/v0/models", R"({"object":"list","data":[)" + c.data + "]}");
    const TModelCheck check = CheckProviderModel("LMStudio", baseURL, "", c.model);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.model, c.used);
  }
  // Only the detailed listing was asked for.
  for (const auto& request : lmStudio.Requests()) EXPECT_EQ(request.target, "/api/v0/models");
}

// Here the fake answers only /v1/models. For "LMStudio" the detailed listing fails, so the plain
// list decides. "alpha-vl" is chosen over "zeta-vl", which the server lists first, because a local
// provider's names are sorted case-insensitively.
TEST(ProviderCheck, WithoutTheDetailedListingTheModelListDecides) {
  TFakeProvider provider;
  provider.Answer("/v1/models", R"({"data":[{"id":"zeta-vl"},{"id":"alpha-vl"}]})");
  const std::string baseURL = provider.Url("/v1/chat/completions");
  const struct {
    const char* provider;
    const char* model;
    std::string message;
    const char* used;
  } cases[] = {
      // LM Studio's own listing is missing here (404), so the plain list decides
      // and nothing is known of vision: no note.
      {"LMStudio", "missing", NotFoundUsing("missing", "LMStudio", "alpha-vl"), "alpha-vl"},
      {"vLLM", "ZETA-VL", "", "ZETA-VL"},
      {"Custom", "missing", NotFoundUsing("missing", "Custom", "alpha-vl"), "alpha-vl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.model);
    const TModelCheck check = CheckProviderModel(c.provider, baseURL, "", c.model);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.model, c.used);
  }
}

// Each case must return the model untouched with no message and send no request: a private but
// non-loopback address, an online provider, and a name that trims to empty.
TEST(ProviderCheck, WhatIsNotChecked) {
  TFakeProvider provider;
  provider.Answer("/v1/models", R"({"data":[{"id":"other"}]})");
  const struct {
    const char* provider;
    std::string baseURL;
    const char* model;
  } cases[] = {
      {"Custom", "http://10.0.0.5:8000/v1/chat/completions", "missing"},
      {"OpenAI", "https://api.openai.com/v1/chat/completions", "missing"},
      {"vLLM", provider.Url("/v1/chat/completions"), "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.baseURL);
    const TModelCheck check = CheckProviderModel(c.provider, c.baseURL, "", c.model);
    EXPECT_EQ(check.message, "");
    EXPECT_EQ(check.model, c.model);
  }
  // Proves the blank-name case returned before any listing was fetched, even though the URL
  // pointed at a live fake.
  EXPECT_TRUE(provider.Requests().empty());
}

TEST(ProviderCheck, UnreachableProviderLeavesTheModel) {
  // 127.0.0.5 is this computer, so the check runs and finds nothing there.
  const struct {
    const char* provider;
    std::string baseURL;
  } cases[] = {
      {"Custom", ReplaceFirstIgnoreCase(RefusingUrl("/v1/chat/completions"), "127.0.0.1", "127.0.0.5")},
      {"LMStudio", RefusingUrl("/v1/chat/completions")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseURL);
    const TModelCheck check = CheckProviderModel(c.provider, c.baseURL, "", "brain");
    // Both listings fail, so the inventory is empty and the message says no usable model, while
    // the name is kept.
    EXPECT_EQ(check.message, NoneUsable("brain", c.provider));
    EXPECT_EQ(check.model, "brain");
  }
}

// Our model-server stand-in as a provider: its model list, and the check.
TEST(ProviderCheck, AgainstTheModelServer) {
  StandinOptions options;
  // The port actually bound is returned by Start and used to build the base URL.
  options.port = 0;
  options.model = "brain.gguf";
  options.alias = "brain-vl";
  ModelServerStandin server(options, DefaultScenario(), StandinHooks{});
  const Result<int> port = server.Start();
  ASSERT_TRUE(port.ok()) << port.error();
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Loaded(); }));
  const std::string baseURL = "http://127.0.0.1:" + std::to_string(*port) + "/v1/chat/completions";
  // The alias, not the file name, is what each provider kind's list reports, including "OpenAI"
  // sent with a key.
  for (const char* provider : {"vLLM", "Custom", "OpenAI"}) {
    SCOPED_TRACE(provider);
    const TModelList list = ProviderModelList(provider, baseURL, "any-key", "");
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.names, std::vector<std::string>{"brain-vl"});
  }

  TModelCheck check = CheckProviderModel("LMStudio", baseURL, "", "gone");
  EXPECT_EQ(check.message, NotFoundUsing("gone", "LMStudio", "brain-vl"));
  EXPECT_EQ(check.model, "brain-vl");
  check = CheckProviderModel("Custom", baseURL, "", "Brain-VL");
  EXPECT_EQ(check.message, "");
  EXPECT_EQ(check.model, "Brain-VL");
}

}  // namespace
