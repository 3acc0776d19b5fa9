#include "app/knowledge_connect.h"

#include "base/text.h"

TRetrievalTarget RetrievalTarget(const Json& settings, bool embedderRunning, int embedderPort) {
  TRetrievalTarget target;
  target.wanted = settings["useRAG"].AsBool(true);
  if (!target.wanted || !embedderRunning || embedderPort <= 0) return target;
  target.address = "http://127.0.0.1:" + std::to_string(embedderPort) + "/v1/embeddings";
  const Json* embedder = settings.Find("embedder");
  const std::string model = embedder ? Trim((*embedder)["model"].AsString()) : std::string();
  target.model = model.empty() ? kDefaultEmbedderModel : model;
  return target;
}
