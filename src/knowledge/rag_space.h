// One space of the retrieval index as it is kept in memory: the items' keys
// and texts side by side, and their vectors back to back in one block, so a
// search reads one contiguous run of floats. Beside them, when every vector
// has the same length, their 8-bit codes (see rag_kernel.h) for the first pass
// of a search over a large space. Used by the index's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "knowledge/rag_kernel.h"
#include "knowledge/rag_types.h"

struct TRagSpace {
  std::vector<uint64_t> keys;
  std::vector<std::string> texts;
  std::vector<uint32_t> lengths;  // each vector's length
  std::vector<size_t> offsets;    // where each vector starts in `block`
  std::vector<float> block;
  std::vector<int8_t> codes;         // Count() x the common length, when Coded()
  std::vector<TCodedVector> coding;  // per item: scale, residual and norm of its codes

  size_t Count() const { return keys.size(); }
  const float* Vector(size_t i) const { return block.data() + offsets[i]; }
  void Add(uint64_t key, std::string text, const float* vector, size_t length);
  void Clear() { *this = TRagSpace(); }
  // The common length of every vector, or 0 when they differ (or none is stored).
  size_t UniformLength() const;
  TRagItem Item(size_t i) const;
  // Brings the codes up to date: codes the items added since the last call,
  // or drops them when the vectors' lengths differ.
  void Encode();
  bool Coded() const { return !keys.empty() && coding.size() == keys.size(); }
  const int8_t* Codes(size_t i) const { return codes.data() + i * lengths.front(); }
};
