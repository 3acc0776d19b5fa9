/*
 * Appends items to a space's parallel arrays and keeps the 8-bit codes in step; Encode codes the
 * items still missing, and Item copies one item out.
 */
#include "knowledge/rag_space.h"

void TRagSpace::Add(uint64_t key, std::string text, const float* vector, size_t length) {
  keys.push_back(key);
  texts.push_back(std::move(text));
  lengths.push_back(static_cast<uint32_t>(length));
  offsets.push_back(block.size());
  block.insert(block.end(), vector, vector + length);
  // Coded as it arrives while every vector so far has the same length.
  if (coding.size() + 1 == keys.size() && length > 0 && length == lengths.front()) {
    codes.resize(keys.size() * length);
    coding.push_back(EncodeVector(vector, length, codes.data() + (keys.size() - 1) * length));
  } else {
    codes.clear();
    coding.clear();
  }
}

void TRagSpace::Encode() {
  if (Coded()) return;
  const size_t length = UniformLength();
  if (length == 0) {
    codes.clear();
    coding.clear();
    return;
  }
  // Codes that do not fit the current items are redone from the first item.
  if (coding.size() > Count() || codes.size() != coding.size() * length) coding.clear();
  codes.resize(Count() * length);
  for (size_t i = coding.size(); i < Count(); ++i) {
    coding.push_back(EncodeVector(Vector(i), length, codes.data() + i * length));
  }
}

size_t TRagSpace::UniformLength() const {
  if (lengths.empty()) return 0;
  for (uint32_t length : lengths) {
    if (length != lengths.front()) return 0;
  }
  return lengths.front();
}

TRagItem TRagSpace::Item(size_t i) const {
  TRagItem item;
  item.key = keys[i];
  item.text = texts[i];
  item.vector.assign(Vector(i), Vector(i) + lengths[i]);
  return item;
}
