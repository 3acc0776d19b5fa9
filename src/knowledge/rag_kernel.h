// The inner loop of every search: dot products of one query against a block of
// vectors stored back to back, and the choice of the best few. Portable C++ the
// compiler vectorises (independent lanes, no reassociation needed); pure
// functions, any thread.
//
// Large spaces are searched in two passes: a first pass over compact 8-bit
// copies of the vectors (a quarter of the bytes, and the search is bound by
// memory reads), then the exact float dot products of only those items that
// the first pass's error bound cannot rule out. The bound is a proof, not a
// guess, so the hits and their order are those of the exact search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Sum of a[i] * b[i] for i < n.
float DotProduct(const float* a, const float* b, size_t n);

// scores[i] = DotProduct(query, block + i * dims, dims) for i < count.
void DotProducts(const float* query, const float* block, size_t dims, size_t count, float* scores);

// The positions of the `k` highest scores, best first; equal scores keep
// their stored order.
std::vector<uint32_t> TopPositions(const std::vector<float>& scores, size_t k);

// A vector as 8-bit codes: v ~ scale * codes. `residual` is |v - scale * codes|
// and `norm` is |v|, both rounded up, so bounds built on them hold.
struct TCodedVector {
  float scale = 0;
  float residual = 0;
  float norm = 0;
};
TCodedVector EncodeVector(const float* v, size_t n, int8_t* codes);

// Sum of query[i] * codes[i] for i < n, exact in 32 bits (n < 130000). The
// query's codes are widened to 16 bits once, so the compiler pairs the
// products with one multiply-add of 16-bit values per eight of them.
int32_t DotCodes(const int16_t* query, const int8_t* codes, size_t n);
