// The records of the retrieval index: vectors, indexed texts and search hits.
// Plain data, copied by value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A vector of 32-bit floats.
using TSingleArray = std::vector<float>;

// One indexed text: its key (FNV-1a of text + U+0001 + the embedded text), the
// text as given to the index, and its unit-length vector.
struct TRagItem {
  uint64_t key = 0;
  std::string text;
  TSingleArray vector;
};
using TRagArray = std::vector<TRagItem>;

struct TRagHit {
  std::string text;
  float score = 0;
};
using TRagHits = std::vector<TRagHit>;
