#include "knowledge/rag_kernel.h"

#include <algorithm>
#include <cmath>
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

TCodedVector EncodeVector(const float* v, size_t n, int8_t* codes) {
  TCodedVector coded;
  float largest = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(v[i])) largest = std::max(largest, std::fabs(v[i]));
  }
  double normSum = 0, residualSum = 0;
  const float scale = largest > 0 ? largest / 127.0f : 0.0f;
  for (size_t i = 0; i < n; ++i) {
    // A value that is not finite gets code 0 and an infinite residual: no
    // bound then rules the vector out.
    const float code = scale > 0 && std::isfinite(v[i]) ? std::clamp(std::nearbyint(v[i] / scale), -127.0f, 127.0f)
                                                         : 0.0f;
    codes[i] = static_cast<int8_t>(code);
    const double d = static_cast<double>(v[i]) - static_cast<double>(scale) * code;
    residualSum += d * d;
    normSum += static_cast<double>(v[i]) * v[i];
  }
  // Rounded up by a few parts in a million: float's own rounding must not
  // make the bound smaller than the truth.
  coded.scale = scale;
  coded.residual = static_cast<float>(std::sqrt(residualSum) * (1 + 1e-6));
  coded.norm = static_cast<float>(std::sqrt(normSum) * (1 + 1e-6));
  return coded;
}

int32_t DotCodes(const int16_t* query, const int8_t* codes, size_t n) {
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += query[i] * static_cast<int16_t>(codes[i]);
  return sum;
}
