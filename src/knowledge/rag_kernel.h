// The inner loop of every search: dot products of one query against a block of
// vectors stored back to back, and the choice of the best few. Portable C++ the
// compiler vectorises (independent lanes, no reassociation needed); pure
// functions, any thread.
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
