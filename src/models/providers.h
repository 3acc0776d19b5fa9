// The providers a model role can use besides the program's own local server:
// the table the settings window shows, and the listing of a provider's models
// that fills its model box. Pure data and blocking HTTP calls; any thread (the
// listing waits at most a few seconds for the provider).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"

// The outside parties' addresses.
inline constexpr std::string_view kOpenAIChatUrl = "https://api.openai.com/v1/chat/completions";
inline constexpr std::string_view kAnthropicMessagesUrl = "https://api.anthropic.com/v1/messages";
inline constexpr std::string_view kAnthropicModelsUrl = "https://api.anthropic.com/v1/models";
inline constexpr std::string_view kGeminiApiUrl = "https://generativelanguage.googleapis.com/v1beta/models";
inline constexpr std::string_view kGeminiModelsUrl = "https://generativelanguage.googleapis.com/v1/models";
inline constexpr std::string_view kNvidiaChatUrl = "https://integrate.api.nvidia.com/v1/chat/completions";

// One row of the provider table; empty fields are ones the provider has none of.
struct TProviderRow {
  std::string_view name;  // as stored in a role's "provider" setting
  std::string_view website;
  std::string_view baseURL;  // the default chat address
  std::string_view keyPage;  // where the user gets an API key
  std::string_view defaultModel;
};

// Indexed by the provider kind number stored in the settings (0 any other
// compatible server, 1 the program's own server, ...).
inline constexpr std::array<TProviderRow, 9> kProviderTable = {{
    {"Custom", "", "", "", ""},
    {"Internal", "", "", "", ""},
    {"LMStudio", "https://lmstudio.ai", "http://localhost:1234/v1/chat/completions", "", ""},
    {"Ollama", "https://ollama.com", "http://localhost:11434/v1/chat/completions", "", ""},
    {"vLLM", "https://docs.vllm.ai", "http://localhost:8000/v1/chat/completions", "", ""},
    {"OpenAI", "https://platform.openai.com", kOpenAIChatUrl, "https://platform.openai.com/api-keys", ""},
    {"Anthropic", "https://www.anthropic.com", kAnthropicMessagesUrl, "https://console.anthropic.com/settings/keys",
     ""},
    {"Gemini", "https://ai.google.dev", kGeminiApiUrl, "https://aistudio.google.com/apikey", ""},
    {"NVIDIA", "https://build.nvidia.com/models", kNvidiaChatUrl, "https://build.nvidia.com/settings/api-keys",
     "nvidia/nemotron-3.5-super-vl-120b-a12b"},
}};

// True when the URL's host is this computer: "localhost", "::1", "0.0.0.0"
// or any 127.x address. Decides the short time-outs of a listing.
bool IsLocalUrl(std::string_view url);

// A provider counts as local (a program on this computer or network whose
// model the settings check) when it is LM Studio, Ollama or vLLM, or when its
// base URL points at this computer.
bool ProviderCountsAsLocal(std::string_view provider, std::string_view baseURL);

// The headers that carry `apiKey` to `provider`: none without a key; Anthropic
// takes "x-api-key" with its API version; Gemini none (its key travels in the
// address); every other provider a bearer token.
HttpHeaders ProviderKeyHeaders(std::string_view provider, std::string_view apiKey);

// The catalogue's model names for a role: the machine's choice first, then
// the role's other entries that are not withdrawn, in catalogue order.
using TCatalogNames = std::function<std::vector<std::string>(std::string role)>;

// Where the names come from besides the provider's base URL. The Anthropic
// and Gemini lists live at fixed addresses; tests point them elsewhere.
struct TModelListSources {
  TCatalogNames catalogNames;  // for "Internal"
  std::string anthropicModelsUrl{kAnthropicModelsUrl};
  std::string geminiModelsUrl{kGeminiModelsUrl};
};

// The address a provider's model list is read from ("" when there is none).
// Gemini's carries the key in its query.
std::string ModelListUrl(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                         const TModelListSources& sources);

// Names, or an error text (then no names). Never fails otherwise.
struct TModelList {
  std::vector<std::string> names;
  std::string error;
};

inline constexpr std::string_view kCatalogMissingError =
    "The curated model list (agent\\models.json) is missing or empty.";

// The model names `provider` offers: for "Internal" the catalogue's for
// `role` ("brain" when empty); otherwise the provider's list, sorted for a
// local provider and in the server's order for an online one.
TModelList ProviderModelList(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                             std::string_view role, const TModelListSources& sources = {});
