#include "app/knowledge_connect.h"

#include "base/text.h"
#include "knowledge/rag_index.h"
#include "models/local_models.h"
#include "models/local_server_key.h"

namespace {

constexpr std::string_view kEmbeddingsPath = "/embeddings";

HttpHeaders BearerKey(const std::string& key) {
  if (key.empty()) return {};
  return {{"Authorization", "Bearer " + key}};
}

}  // namespace

std::string TRetrievalTarget::Key() const {
  if (address.empty()) return {};
  std::string headerText;
  for (const auto& [name, value] : headers) headerText += name + ": " + value + "\n";
  return address + "|" + model + "|" + std::to_string(Fnv1a64(headerText));
}

std::string EmbeddingsAddress(const std::string& baseURL) {
  std::string address = Trim(baseURL);
  if (address.size() >= kEmbeddingsPath.size() &&
      address.compare(address.size() - kEmbeddingsPath.size(), kEmbeddingsPath.size(), kEmbeddingsPath) == 0) {
    return address;
  }
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address + std::string(kEmbeddingsPath);
}

TRetrievalTarget RetrievalTarget(const Json& settings, bool embedderRunning, int embedderPort) {
  TRetrievalTarget target;
  target.wanted = settings["useRAG"].AsBool(true);
  if (!target.wanted) return target;
  const Json* embedder = settings.Find("embedder");
  if (embedder && !embedder->IsObject()) embedder = nullptr;
  const std::string model = embedder ? Trim((*embedder)["model"].AsString()) : std::string();
  target.model = model.empty() ? kDefaultEmbedderModel : model;
  if (embedder && EmbedderIsOnline(*embedder)) {
    // OpenAI-compatible: the key goes as a bearer token, as for the chat.
    target.address = EmbeddingsAddress((*embedder)["baseURL"].AsString());
    target.headers = BearerKey(Trim((*embedder)["apiKey"].AsString()));
    return target;
  }
  if (!embedderRunning || embedderPort <= 0) {
    target.model.clear();
    return target;
  }
  target.address = "http://127.0.0.1:" + std::to_string(embedderPort) + "/v1/embeddings";
  target.headers = BearerKey(LocalServerKey());
  return target;
}
