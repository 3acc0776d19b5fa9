#include "knowledge/rag_space.h"

void TRagSpace::Add(uint64_t key, std::string text, const float* vector, size_t length) {
  keys.push_back(key);
  texts.push_back(std::move(text));
  lengths.push_back(static_cast<uint32_t>(length));
  offsets.push_back(block.size());
  block.insert(block.end(), vector, vector + length);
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
