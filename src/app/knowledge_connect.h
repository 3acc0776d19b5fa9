// Where the retrieval index gets its vectors: the local embedder server when
// "useRAG" is on and the server runs. Decided on the main thread after the
// models' start-up; pure functions.
#pragma once

#include <string>

#include "base/json.h"

inline constexpr const char* kDefaultEmbedderModel = "bge-m3 (multilingual)";

struct TRetrievalTarget {
  bool wanted = false;  // "useRAG" is on
  std::string address;  // empty: no embedder, retrieval disconnected
  std::string model;
  // address + "|" + model: a change means a new connection.
  std::string Key() const { return address.empty() ? std::string() : address + "|" + model; }
};

TRetrievalTarget RetrievalTarget(const Json& settings, bool embedderRunning, int embedderPort);
