#include "knowledge/rag_kernel.h"

#include <algorithm>
#include <cfloat>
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
  // Loops of independent lanes the compiler vectorises: the codes are made
  // for every vector of an index as it loads.
  // x * 0 is 0 for every finite x and NaN otherwise: `finite` stays 0 only
  // when every value is finite.
  float lanes[kLanes] = {}, finiteLanes[kLanes] = {};
  size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      lanes[j] = std::max(lanes[j], std::fabs(v[i + j]));
      finiteLanes[j] += v[i + j] * 0.0f;
    }
  }
  float largest = 0, finite = 0;
  for (; i < n; ++i) {
    largest = std::max(largest, std::fabs(v[i]));
    finite += v[i] * 0.0f;
  }
  for (size_t j = 0; j < kLanes; ++j) {
    largest = std::max(largest, lanes[j]);
    finite += finiteLanes[j];
  }

  TCodedVector coded;
  if (finite != 0 || !(largest > 0)) {
    // A value that is not finite: code 0 and an infinite residual, so no
    // bound ever rules the vector out. All zero: nothing to scale by.
    std::fill(codes, codes + n, int8_t{0});
    coded.residual = finite != 0 ? INFINITY : 0.0f;
    coded.norm = coded.residual;
    return coded;
  }
  const float scale = largest / 127.0f;
  const float inverse = 127.0f / largest;
  float normLanes[kLanes] = {}, residualLanes[kLanes] = {};
  for (i = 0; i + kLanes <= n; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float x = v[i + j];
      // Rounded half away from zero; |x| <= largest keeps it within +-127.
      const float scaled = x * inverse;
      const int code = std::clamp(static_cast<int>(scaled + (scaled < 0 ? -0.5f : 0.5f)), -127, 127);
      codes[i + j] = static_cast<int8_t>(code);
      const float d = x - scale * static_cast<float>(code);
      residualLanes[j] += d * d;
      normLanes[j] += x * x;
    }
  }
  float normSum = 0, residualSum = 0;
  for (; i < n; ++i) {
    const float scaled = v[i] * inverse;
    const int code = std::clamp(static_cast<int>(scaled + (scaled < 0 ? -0.5f : 0.5f)), -127, 127);
    codes[i] = static_cast<int8_t>(code);
    const float d = v[i] - scale * static_cast<float>(code);
    residualSum += d * d;
    normSum += v[i] * v[i];
  }
  for (size_t j = 0; j < kLanes; ++j) {
    normSum += normLanes[j];
    residualSum += residualLanes[j];
  }
  // Float sums of n squares are within n * epsilon of the truth, and each
  // difference within epsilon of |x|: both rounded up by that much, so
  // bounds built on them hold.
  const float up = 1.0f + 2.0f * static_cast<float>(n + 2) * FLT_EPSILON;
  coded.scale = scale;
  coded.norm = std::sqrt(normSum) * up;
  coded.residual = std::sqrt(residualSum) * up + 2.0f * FLT_EPSILON * coded.norm;
  return coded;
}

int32_t DotCodes(const int16_t* query, const int8_t* codes, size_t n) {
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += query[i] * static_cast<int16_t>(codes[i]);
  return sum;
}
