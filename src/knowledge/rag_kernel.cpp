#include "knowledge/rag_kernel.h"

#include <algorithm>
#include <numeric>

namespace {

// Sixteen running sums, one per lane: each lane is an ordinary float sum, so
// the compiler may keep them in vector registers without -ffast-math.
constexpr size_t kLanes = 16;

}  // namespace

float DotProduct(const float* a, const float* b, size_t n) {
  float lanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) lanes[j] += a[i + j] * b[i + j];
  }
  float sum = 0;
  for (; i < n; ++i) sum += a[i] * b[i];
  for (size_t j = 0; j < kLanes; ++j) sum += lanes[j];
  return sum;
}

void DotProducts(const float* query, const float* block, size_t dims, size_t count, float* scores) {
  for (size_t i = 0; i < count; ++i) scores[i] = DotProduct(query, block + i * dims, dims);
}

std::vector<uint32_t> TopPositions(const std::vector<float>& scores, size_t k) {
  const size_t n = std::min(k, scores.size());
  std::vector<uint32_t> order;
  if (n == 0) return order;
  // Keep the best n while walking once: cheap for k much smaller than the space.
  const auto better = [&](uint32_t x, uint32_t y) { return scores[x] > scores[y] || (scores[x] == scores[y] && x < y); };
  order.reserve(n + 1);
  for (uint32_t i = 0; i < scores.size(); ++i) {
    if (order.size() == n && !better(i, order.back())) continue;
    const auto at = std::upper_bound(order.begin(), order.end(), i, better);
    order.insert(at, i);
    if (order.size() > n) order.pop_back();
  }
  return order;
}
