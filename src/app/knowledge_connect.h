// Where the retrieval index gets its vectors when "useRAG" is on: an online
// OpenAI-compatible embeddings endpoint when the "embedder" settings name one
// (provider other than "Internal", "baseURL", "apiKey", "model"), otherwise
// the local embedder server while it runs, with this run's server key.
// Decided on the main thread after the models' start-up; pure functions.
#pragma once

#include <string>

#include "base/http_client.h"
#include "base/json.h"

inline constexpr const char* kDefaultEmbedderModel = "bge-m3 (multilingual)";

struct TRetrievalTarget {
  bool wanted = false;  // "useRAG" is on
  std::string address;  // empty: no embedder, retrieval disconnected
  std::string model;
  HttpHeaders headers;  // the key, as the endpoint wants it
  // What a change of means a new connection: the address, the model and (as
  // a hash, so the key itself is never kept here) the headers.
  std::string Key() const;
};

TRetrievalTarget RetrievalTarget(const Json& settings, bool embedderRunning, int embedderPort);

// The embeddings address of an online endpoint's "baseURL": kept when it ends
// in "/embeddings", otherwise that path is appended ("https://host/v1" gives
// "https://host/v1/embeddings").
std::string EmbeddingsAddress(const std::string& baseURL);
