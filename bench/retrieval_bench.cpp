// Prints the query time of the retrieval index (top 10 of one space of random
// unit vectors, 768 dimensions) and the load rate of its saved file, next to
// references timed in the same run: reading once, with a plain scalar loop,
// the bytes a query reads (the 8-bit codes and per-item figures of the first
// pass, and as many float vectors as it scored exactly: the memory-bandwidth
// floor of that query) and reading the file's bytes. It also checks that the
// hits of the two-pass search equal those of scoring every item exactly. Ends with lines
// "retrieval vectors=N query_ms=X floor_ms=Y ratio=Z"
// and "retrieval load_gbps=W".
// Usage: retrieval_bench [--sizes 10000,100000,1000000] [--queries N]
//                        [--load-size N] [--folder DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "knowledge/rag_file.h"
#include "knowledge/rag_index.h"

namespace {

constexpr size_t kDims = 768;
constexpr int kTop = 10;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void RandomUnit(std::mt19937& random, float* v) {
  std::normal_distribution<float> normal;
  double sum = 0;
  for (size_t j = 0; j < kDims; ++j) {
    v[j] = normal(random);
    sum += static_cast<double>(v[j]) * v[j];
  }
  const float scale = static_cast<float>(1.0 / std::sqrt(sum));
  for (size_t j = 0; j < kDims; ++j) v[j] *= scale;
}

TRagSpace RandomSpace(size_t count, std::mt19937& random) {
  TRagSpace space;
  space.keys.reserve(count);
  space.texts.reserve(count);
  space.lengths.reserve(count);
  space.offsets.reserve(count);
  space.block.resize(count * kDims);
  for (size_t i = 0; i < count; ++i) {
    RandomUnit(random, space.block.data() + i * kDims);
    space.keys.push_back(i * 0x9E3779B97F4A7C15ull);
    space.texts.push_back("item " + std::to_string(i));
    space.lengths.push_back(kDims);
    space.offsets.push_back(i * kDims);
  }
  return space;
}

// The floor: every byte of the spans read once by a plain scalar loop.
// Integer sums in eight independent chains, so the loop waits on memory and
// not on the latency of an add.
struct Span {
  const void* data;
  size_t bytes;
};
double FloorMs(const std::vector<Span>& spans, uint64_t& sink) {
  const auto start = Clock::now();
  uint64_t s[8] = {};
  for (const Span& span : spans) {
    const size_t words = span.bytes / sizeof(uint64_t);
    const char* bytes = static_cast<const char*>(span.data);
    size_t i = 0;
    for (; i + 8 <= words; i += 8) {
      for (int j = 0; j < 8; ++j) {
        uint64_t w;
        std::memcpy(&w, bytes + (i + j) * 8, 8);
        s[j] += w;
      }
    }
  }
  for (int j = 0; j < 8; ++j) sink += s[j];
  return Ms(start);
}

// Reads a buffer larger than the caches, so the next measurement starts cold.
void Evict(uint64_t& sink) {
  static std::vector<uint64_t> buffer(64u << 20 >> 3, 1);
  uint64_t sum = 0;
  for (size_t i = 0; i < buffer.size(); i += 8) sum += buffer[i];
  sink += sum;
}

std::vector<size_t> ParseSizes(const char* text) {
  std::vector<size_t> sizes;
  for (const char* p = text; *p;) {
    sizes.push_back(std::strtoull(p, nullptr, 10));
    const char* comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {10000, 100000, 1000000};
  int queries = 21;
  size_t loadSize = 100000;
  std::string folder = (std::filesystem::temp_directory_path() / "retrieval_bench").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sizes") == 0) sizes = ParseSizes(argv[i + 1]);
    if (std::strcmp(argv[i], "--queries") == 0) queries = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--load-size") == 0) loadSize = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--folder") == 0) folder = argv[i + 1];
  }
  std::filesystem::create_directories(folder);
  const std::string path = JoinPath(folder, "rag.json");

  std::mt19937 random(20261214);
  // The embedder hands back a random direction of its own for every query text.
  const auto embedder = [](const std::string& input) -> Result<TSingleArray> {
    std::mt19937 own(static_cast<uint32_t>(std::hash<std::string>()(input)));
    TSingleArray v(kDims);
    RandomUnit(own, v.data());
    return v;
  };

  std::vector<std::string> lines;
  double loadGbps = 0;
  uint64_t sink = 0;
  for (const size_t count : sizes) {
    TRagIndex index;
    index.Create("", "bench", "");
    index.SetEmbedderForTesting(embedder);
    index.SetSpace("bench", RandomSpace(count, random));
    const TRagSpace& space = *index.Space("bench");
    index.Search("bench", "warm", kTop);  // the space's centre is computed once, then cached

    std::vector<double> searchMs, floorMs;
    size_t exactly = 0;
    for (int q = 0; q < queries; ++q) {
      const std::string text = "query " + std::to_string(q);
      // The floor reads what this query reads: run the search once to learn
      // how many vectors it scores exactly (those are taken from the front of
      // the block, in one run, which is if anything quicker to read).
      index.Search("bench", text, kTop);
      exactly = index.LastExactlyScored();
      std::vector<Span> spans = {{space.block.data(), std::min(exactly * kDims, space.block.size()) * sizeof(float)}};
      if (exactly < count) {
        spans.push_back({space.codes.data(), space.codes.size()});
        spans.push_back({space.coding.data(), space.coding.size() * sizeof(TCodedVector)});
      }
      // Both start from memory, not from a cache the other just filled.
      Evict(sink);
      floorMs.push_back(FloorMs(spans, sink));
      Evict(sink);
      const auto start = Clock::now();
      const TRagHits hits = index.Search("bench", text, kTop);
      searchMs.push_back(Ms(start));
      sink += hits.size();
      if (q < 3) {
        index.SetCompactPass(false);
        const TRagHits all = index.Search("bench", text, kTop);
        index.SetCompactPass(true);
        bool same = all.size() == hits.size();
        for (size_t h = 0; same && h < hits.size(); ++h) same = all[h].text == hits[h].text && all[h].score == hits[h].score;
        if (!same) {
          std::fprintf(stderr, "%zu vectors, %s: the two-pass hits differ from the exact ones\n", count, text.c_str());
          return 1;
        }
      }
    }
    const double query_ms = Median(searchMs);
    const double floor_ms = Median(floorMs);
    std::printf("%zu vectors x %zu: query (top %d) median %.3f ms, %zu scored exactly; floor (scalar read of the "
                "%.1f MB it reads) %.3f ms\n",
                count, kDims, kTop, query_ms, exactly,
                (exactly < count ? count * (kDims + sizeof(TCodedVector)) : 0) / 1e6 +
                    std::min(exactly, count) * kDims * 4 / 1e6,
                floor_ms);
    char line[160];
    std::snprintf(line, sizeof line, "retrieval vectors=%zu query_ms=%.3f floor_ms=%.3f ratio=%.2f", count, query_ms,
                  floor_ms, floor_ms > 0 ? query_ms / floor_ms : 0);
    lines.push_back(line);

    if (count == loadSize) {
      TRagIndex saved;
      saved.Create("", "bench", path);
      saved.SetSpace("bench", TRagSpace(space));
      auto start = Clock::now();
      if (Status written = saved.SaveIfChanged(); !written) {
        std::fprintf(stderr, "save failed: %s\n", written.error().c_str());
        return 1;
      }
      const double saveMs = Ms(start);
      const double bytes = static_cast<double>(std::filesystem::file_size(path));
      sink += ReadFileBytes(path, uint64_t{64} << 30).value_or("").size();  // into the system's file cache
      start = Clock::now();
      const auto raw = ReadFileBytes(path, uint64_t{64} << 30);
      const double readMs = Ms(start);
      sink += raw ? raw->size() : 0;
      start = Clock::now();
      const auto parsed = raw ? ParseRagFile(*raw) : Result<TRagFile>(MakeError("unread"));
      const double parseMs = Ms(start);
      sink += parsed ? parsed->spaces.size() : 0;
      std::printf("parsing the bytes already in memory: %.0f ms (%.2f GB/s)\n", parseMs, bytes / (parseMs / 1000) / 1e9);
      start = Clock::now();
      TRagIndex loaded;
      loaded.Create("", "bench", path);
      const double loadMs = Ms(start);
      if (loaded.Count("bench") != static_cast<int>(count)) {
        std::fprintf(stderr, "load gave %d items, not %zu\n", loaded.Count("bench"), count);
        return 1;
      }
      loadGbps = bytes / (loadMs / 1000) / 1e9;
      // Where the load's time goes beside reading and parsing: the 8-bit codes.
      TRagSpace again = *loaded.Space("bench");
      again.codes.clear();
      again.coding.clear();
      start = Clock::now();
      again.Encode();
      std::printf("8-bit codes of the loaded vectors made in %.0f ms (part of the load)\n", Ms(start));
      std::printf("file of %zu vectors: %.0f MB, saved in %.0f ms, bytes read in %.0f ms (%.2f GB/s), "
                  "loaded in %.0f ms (%.2f GB/s)\n",
                  count, bytes / 1e6, saveMs, readMs, bytes / (readMs / 1000) / 1e9, loadMs, loadGbps);
    }
  }
  std::filesystem::remove(path);
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink % 1000));
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::printf("retrieval load_gbps=%.2f\n", loadGbps);
  return 0;
}
