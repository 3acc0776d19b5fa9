#include "knowledge/rag_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "base/files.h"
#include "knowledge/embedder_standin.h"
#include "knowledge/embeddings.h"
#include "knowledge/rag_file.h"
#include "knowledge/rag_kernel.h"

namespace {

// Four distinct texts for one space; the counts of four expected below come from their number.
const std::vector<std::string> kPaintTips = {
    "Tools - Save the picture with Ctrl+S",
    "Tools - Pick a colour from the palette",
    "Tools - Resize the canvas from the Image menu",
    "Tools - Undo a stroke with Ctrl+Z",
};

// Lists the files a damaged index file was moved to; rfind at position 0 is a prefix test, and
// only this folder is read, not the ones below it.
std::vector<std::string> SetAsideFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("rag.json.bad-", 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(RagIndex, UnchangedTextsAreNeverEmbeddedTwiceAcrossARestart) {
  TEmbedderStandin embedder;
  const std::string path = JoinPath(embedder.Folder(), "agent/rag.json");
  {
    TRagIndex index;
    index.Create(embedder.Address(), "bge", path);
    const auto first = index.IndexSpace("Paint", kPaintTips);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.embedded, 4);
    // One request per tip, and the first body shows the document prefix put before the text and
    // the model name sent with it.
    ASSERT_EQ(embedder.Count(), 4u);
    const Json body = embedder.Requests().front();
    EXPECT_EQ(body.Dump(), R"({"model":"bge","input":"search_document: Tools - Save the picture with Ctrl+S"})");
    // Saving here clears Changed, which the check after the next IndexSpace relies on.
    ASSERT_TRUE(index.SaveIfChanged().ok());

    // The same list again: no request, nothing changed.
    const auto again = index.IndexSpace("Paint", kPaintTips);
    EXPECT_EQ(again.embedded, 0);
    EXPECT_FALSE(index.Changed());
    EXPECT_EQ(embedder.Count(), 4u);
  }
  // A restart loads the file: still no request; a new order re-uses every
  // vector but the file must be rewritten.
  TRagIndex index;
  index.Create(embedder.Address(), "bge", path);
  // The four items come from the file written above, not from new requests.
  EXPECT_EQ(index.Count("Paint"), 4);
  EXPECT_EQ(index.IndexSpace("Paint", kPaintTips).embedded, 0);
  EXPECT_FALSE(index.Changed());
  const std::vector<std::string> reordered = {kPaintTips[3], kPaintTips[0], kPaintTips[1], kPaintTips[2]};
  EXPECT_EQ(index.IndexSpace("Paint", reordered).embedded, 0);
  // The same keys in a new order need no embedding, but the stored order differs, so the space
  // counts as changed and must be written again.
  EXPECT_TRUE(index.Changed());
  EXPECT_EQ(embedder.Count(), 4u);
  // Another model's vectors are not comparable: everything is embedded again.
  TRagIndex other;
  other.Create(embedder.Address(), "another-model", path);
  // A file written with another model loads as empty rather than as a failure.
  EXPECT_EQ(other.Count("Paint"), 0);
  EXPECT_EQ(other.IndexSpace("Paint", kPaintTips).embedded, 4);
  // Ignoring another model's file is not damage, so nothing is set aside.
  EXPECT_TRUE(SetAsideFiles(ParentFolder(path)).empty());
}

TEST(RagIndex, SearchOrdersHitsByMeaning) {
  TEmbedderStandin embedder;
  TRagIndex index;
  // An empty path: this index reads and writes no file.
  index.Create(embedder.Address(), "bge", "");
  index.IndexSpace("Paint", kPaintTips);
  struct Case {
    const char* query;
    const char* best;
  } cases[] = {
      {"save my picture", "Tools - Save the picture with Ctrl+S"},
      {"which colour palette", "Tools - Pick a colour from the palette"},
      {"undo that stroke", "Tools - Undo a stroke with Ctrl+Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const TRagHits hits = index.Search("Paint", c.query, 5);
    ASSERT_EQ(hits.size(), 4u);  // k larger than the space: every item, best first
    EXPECT_EQ(hits[0].text, c.best);
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
    // Strictly greater: the best hit must win outright, not through a tie settled by stored order.
    EXPECT_GT(hits[0].score, hits[1].score);
  }
  EXPECT_EQ(index.Search("Paint", "save", 2).size(), 2u);
  // A space never indexed, and k of 0, both give no hits rather than an error.
  EXPECT_TRUE(index.Search("Missing", "save", 5).empty());
  EXPECT_TRUE(index.Search("Paint", "save", 0).empty());
}

TEST(RagIndex, NamesSpaceUsesLetterFormsAndKeysKeepTheGivenText) {
  // Only the runs of letters remain, so "Notepad++ 8" becomes "Notepad" and "7-Zip" becomes "Zip";
  // "1234" has no letters and stays as it is.
  EXPECT_EQ(LetterForm("Notepad++ 8"), "Notepad");
  EXPECT_EQ(LetterForm("Word 2016"), "Word");
  EXPECT_EQ(LetterForm("7-Zip"), "Zip");
  EXPECT_EQ(LetterForm("1234"), "1234");
  EXPECT_EQ(LetterForm("Visual Studio Code"), "Visual Studio Code");
  // The key hashes the given text as well as the embedded one, so two names with the same letter
  // form still get distinct keys.
  EXPECT_NE(RagKey("Word 2016", "Word"), RagKey("Word", "Word"));
  EXPECT_EQ(Fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);

  TEmbedderStandin embedder;
  TRagIndex index;
  index.Create(embedder.Address(), "bge", "");
  // "Task_notepad" begins with an excluded prefix, so only two of the three names are embedded.
  index.IndexNames({"Notepad++ 8", "Task_notepad", "Paint"}, {"Task_", "Memory_"});
  EXPECT_EQ(index.Count(""), 2);
  const auto requests = embedder.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The request carries the letter form, while the hit below carries the name as it was given.
  EXPECT_EQ(requests[0]["input"].AsString(), "search_document: Notepad");
  const TRagHits hits = index.SearchNames("notepad");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].text, "Notepad++ 8");
}

TEST(RagIndex, EmbeddingFailuresLeaveTextsOut) {
  TEmbedderStandin embedder("broken");
  TRagIndex index;
  index.Create(embedder.Address(), "bge", "");
  // An all-zero vector is a failure for that text only.
  const auto indexed = index.IndexSpace("S", {"fine text", "a broken text", "  \r\n", "other text"});
  EXPECT_FALSE(indexed.success);
  EXPECT_EQ(indexed.embedded, 2);
  EXPECT_EQ(index.Count("S"), 2);
  // The embedder gone: indexing fails and a search finds nothing, quietly.
  embedder.Stop();
  EXPECT_FALSE(index.IndexSpace("T", {"new text"}).success);
  EXPECT_TRUE(index.Search("S", "fine", 5).empty());
}

// An endpoint that demands a key (an online one, or this run's local server):
// without it nothing is embedded; with it every request carries it. The key
// is never part of an error text.
TEST(RagIndex, EmbeddingsCarryTheEndpointKey) {
  const std::string key = "sk-embed-0123456789abcdef";
  TEmbedderStandin embedder("", key);
  const auto refused = RequestEmbedding(embedder.Address(), "bge", "search_document: text");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("status 401"), std::string::npos) << refused.error();
  // A wrong key is refused too, and the error text must not contain the key that was sent.
  const auto wrong = RequestEmbedding(embedder.Address(), "bge", "text", {{"Authorization", "Bearer " + key + "x"}});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().find(key), std::string::npos) << wrong.error();

  TRagIndex index;
  // The headers given to Create go with every request, both while indexing and for the query of
  // Search.
  index.Create(embedder.Address(), "bge", "", {{"Authorization", "Bearer " + key}});
  EXPECT_TRUE(index.IndexSpace("Paint", kPaintTips).success);
  EXPECT_EQ(index.Count("Paint"), 4);
  EXPECT_EQ(index.Search("Paint", "save the picture", 1).size(), 1u);
}

TEST(RagIndex, DamagedFileIsSetAsideNeverLost) {
  TEmbedderStandin embedder;
  const std::string path = JoinPath(embedder.Folder(), "rag.json");
  // A file cut off in the middle of a vector, so it cannot be parsed.
  const std::string damaged = R"({"model":"bge","spaces":[{"n":"Paint","items":[{"h":1,"t":"x","v":[0.5,)";
  ASSERT_TRUE(WriteFileAtomic(path, damaged).ok());
  TRagIndex index;
  index.Create(embedder.Address(), "bge", path);
  EXPECT_NE(index.LoadProblem().find("kept as"), std::string::npos) << index.LoadProblem();
  const auto kept = SetAsideFiles(embedder.Folder());
  ASSERT_EQ(kept.size(), 1u);
  // The set-aside copy holds the damaged bytes unchanged, and nothing is left at the original
  // path.
  EXPECT_EQ(ReadFileBytes(JoinPath(embedder.Folder(), kept[0])).value_or(""), damaged);
  EXPECT_FALSE(FileExists(path));
  // The next save writes a good file in its place.
  index.IndexSpace("Paint", kPaintTips);
  // With nothing loaded, indexing four texts marks the index changed, so this save writes a new
  // file at the old path.
  ASSERT_TRUE(index.SaveIfChanged().ok());
  TRagIndex again;
  again.Create(embedder.Address(), "bge", path);
  EXPECT_TRUE(again.LoadProblem().empty());
  EXPECT_EQ(again.Count("Paint"), 4);
}

TEST(RagFile, WritesAndReadsBackExactly) {
  std::map<std::string, TRagSpace> spaces;
  // Edge values: a small negative one, the largest finite float and one with no short decimal
  // form; b holds both zeros, whose signs must survive.
  const float a[] = {0.1f, -1e-20f, 3.4028235e38f, 1.0f / 3.0f};
  const float b[] = {0.0f, -0.0f};
  // A key with the top bit set, and a text with a quote, CR LF, a backslash, a control byte and a
  // two-byte UTF-8 letter.
  spaces[""].Add(0x8000000000000001ull, "Notepad++ \"8\"\r\nline\\two \x01 caf\xC3\xA9", a, 4);
  spaces["Paint"].Add(42, "", b, 2);
  // An item without a vector: Add copies an empty range, and it must come back with length 0.
  spaces["Paint"].Add(7, "no vector", nullptr, 0);
  const std::string text = RagFileText("bge \"m3\"", spaces);
  auto file = ParseRagFile(text);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->model, "bge \"m3\"");
  ASSERT_EQ(file->spaces.size(), 2u);
  const TRagSpace& names = file->spaces[""];
  ASSERT_EQ(names.Count(), 1u);
  EXPECT_EQ(names.keys[0], 0x8000000000000001ull);
  EXPECT_EQ(names.texts[0], spaces[""].texts[0]);
  ASSERT_EQ(names.lengths[0], 4u);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(names.Vector(0)[j], a[j]);
  EXPECT_EQ(file->spaces["Paint"].Count(), 2u);
  EXPECT_EQ(file->spaces["Paint"].lengths[1], 0u);

  // Every float comes back bit for bit, over many magnitudes (the reader's
  // fast path and its fallback both).
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> bits;
  std::vector<float> many;
  while (many.size() < 200000) {
    const uint32_t word = bits(random);
    float f;
    std::memcpy(&f, &word, 4);
    // Odd positions keep the raw bit pattern, over every exponent; even ones are a fraction of
    // 97ths plus a tiny share of the random value.
    if (std::isfinite(f)) many.push_back(many.size() % 2 ? f : f * 1e-30f + static_cast<float>(many.size() % 97) / 97);
  }
  std::map<std::string, TRagSpace> big;
  big["b"].Add(1, "b", many.data(), many.size());
  auto back = ParseRagFile(RagFileText("m", big));
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->spaces["b"].lengths[0], many.size());
  size_t different = 0;
  for (size_t j = 0; j < many.size(); ++j) {
    // memcmp compares bits, so 0 and -0, equal as floats, must also match.
    different += std::memcmp(&many[j], back->spaces["b"].Vector(0) + j, 4) != 0;
  }
  EXPECT_EQ(different, 0u);
}

TEST(RagFile, ReadsOtherWritersAndRefusesDamage) {
  // Spacing, unknown keys, escapes and number forms another writer may use.
  auto file = ParseRagFile(
      "\xEF\xBB\xBF { \"x\": [1, {\"y\": null}], \"spaces\" : [ {\"items\": [ {\"v\": [ 1e-1 , -2 ], \"extra\": true,"
      " \"t\": \"\\u00e9\\ud83d\\ude00\\/\", \"h\": -5} ], \"n\": \"S\"}, 3 ], \"model\": \"m\" } ");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->model, "m");
  const TRagSpace& s = file->spaces["S"];
  ASSERT_EQ(s.Count(), 1u);
  EXPECT_EQ(s.texts[0], "\xC3\xA9\xF0\x9F\x98\x80/");
  // A negative h is kept as its two's-complement 64-bit value.
  EXPECT_EQ(s.keys[0], static_cast<uint64_t>(int64_t{-5}));
  EXPECT_EQ(s.Vector(0)[0], 0.1f);
  EXPECT_EQ(s.Vector(0)[1], -2.0f);

  // Empty input, an unclosed object, a trailing comma, an empty array slot, text after the value,
  // a lone high surrogate, a raw newline in a string and a top-level array are each refused.
  for (const char* bad : {"", "{", "{\"model\":\"m\",}", "{\"spaces\":[{\"items\":[{\"v\":[1,,2]}]}]}",
                          "{\"model\":\"m\"} x", "{\"model\":\"\\ud800\"}", "{\"model\":\"a\nb\"}", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRagFile(bad).ok());
  }
}

TEST(RagKernel, DotProductsAndTopPositions) {
  // Lengths around the sixteen lanes of DotProduct: none, one, one short of a block, one block,
  // one past it, and a common embedding length.
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 768u}) {
    SCOPED_TRACE(n);
    std::vector<float> a(n), b(n);
    double want = 0;
    for (size_t i = 0; i < n; ++i) {
      a[i] = static_cast<float>(i % 7) - 3.0f;
      b[i] = static_cast<float>(i % 5) * 0.5f;
      want += static_cast<double>(a[i]) * b[i];
    }
    // The lanes change the order of the float sums, so the result is compared with a double sum
    // within a tolerance.
    EXPECT_NEAR(DotProduct(a.data(), b.data(), n), want, 1e-3);
  }
  // Equal scores keep their stored order; k beyond the count gives all.
  EXPECT_EQ(TopPositions({0.5f, 0.9f, 0.5f, 0.9f, 0.1f}, 3), (std::vector<uint32_t>{1, 3, 0}));
  EXPECT_EQ(TopPositions({0.2f, 0.3f}, 5), (std::vector<uint32_t>{1, 0}));
  EXPECT_TRUE(TopPositions({0.2f}, 0).empty());
}

namespace {

// A unit vector of `dims` normal values from `random`, or `base` moved by
// `noise` times such a vector.
std::vector<float> RandomDirection(std::mt19937& random, size_t dims, const std::vector<float>* base = nullptr,
                                   float noise = 1) {
  std::normal_distribution<float> normal;
  std::vector<float> v(dims);
  for (size_t j = 0; j < dims; ++j) v[j] = (base ? (*base)[j] : 0.0f) + noise * normal(random);
  EXPECT_TRUE(NormaliseVector(v));
  return v;
}

}  // namespace

// The compact first pass must not change a single hit, score or position:
// random vectors, and fixtures of near-copies whose scores differ about as
// much as, or far less than, what 8-bit codes can tell apart (with exact
// copies, whose equal scores keep their stored order).
TEST(RagIndex, CompactPassGivesTheExactHits) {
  constexpr size_t kDims = 96;
  std::mt19937 random(7);
  std::vector<std::vector<float>> bases;
  for (int b = 0; b < 4; ++b) bases.push_back(RandomDirection(random, kDims));
  struct Case {
    const char* name;
    bool nearCopies;
    float spread;  // of the near-copies around their base
    size_t bases;  // how many bases they share
  };
  for (const Case& c : {Case{"random", false, 0, 4}, Case{"near copies", true, 1e-4f, 4},
                        Case{"close copies", true, 3e-3f, 2}}) {
    SCOPED_TRACE(c.name);
    TRagSpace space;
    for (size_t i = 0; i < 3000; ++i) {
      // In the copy cases, each item at a multiple of seven from 7 on repeats the vector seven
      // places back, so all of them equal item 0 and tie exactly; the others lie near one of the
      // shared bases.
      std::vector<float> v = c.nearCopies ? (i % 7 == 0 && i > 0 ? space.Item(i - 7).vector
                                                                  : RandomDirection(random, kDims, &bases[i % c.bases], c.spread))
                                          : RandomDirection(random, kDims);
      space.Add(i, "item " + std::to_string(i), v.data(), v.size());
    }
    // Every vector has the same length, so Add coded each one as it came.
    EXPECT_TRUE(space.Coded());
    std::map<std::string, std::vector<float>> queries;
    for (int q = 0; q < 6; ++q) {
      // Near-copy queries lie near the same bases, so many items score almost alike and the first
      // pass cannot rule them out cheaply.
      queries["q" + std::to_string(q)] =
          c.nearCopies ? RandomDirection(random, kDims, &bases[q % c.bases], 0.01f) : RandomDirection(random, kDims);
    }
    TRagIndex index;
    index.Create("", "bench", "");
    // The embedder strips the query prefix and returns the prepared vector; there is no address
    // and no file.
    index.SetEmbedderForTesting([&](const std::string& input) -> Result<TSingleArray> {
      return queries.at(input.substr(std::strlen(kQueryPrefix)));
    });
    // SetSpace installs the vectors directly, so the items need no embedding.
    index.SetSpace("s", space);
    for (const auto& [query, vector] : queries) {
      for (int k : {1, 5, 10}) {
        SCOPED_TRACE(query + " k=" + std::to_string(k));
        index.SetCompactPass(false);
        const TRagHits exact = index.Search("s", query, k);
        index.SetCompactPass(true);
        const TRagHits compact = index.Search("s", query, k);
        // Fewer items were scored exactly than the space holds, so the first pass ruled some out.
        EXPECT_LT(index.LastExactlyScored(), space.Count());  // the compact pass ran
        ASSERT_EQ(compact.size(), exact.size());
        for (size_t h = 0; h < exact.size(); ++h) {
          EXPECT_EQ(compact[h].text, exact[h].text) << "hit " << h;
          // Scores are compared exactly, not within a tolerance: both paths must produce the same
          // final score.
          EXPECT_EQ(compact[h].score, exact[h].score) << "hit " << h;
        }
      }
    }
  }
}

TEST(RagKernel, CodesBoundTheirError) {
  std::mt19937 random(3);
  for (size_t n : {1u, 17u, 768u}) {
    SCOPED_TRACE(n);
    const std::vector<float> v = RandomDirection(random, n);
    std::vector<int8_t> codes(n);
    const TCodedVector coded = EncodeVector(v.data(), n, codes.data());
    double residual = 0, norm = 0;
    for (size_t j = 0; j < n; ++j) {
      // The true residual, recomputed in double from the codes and the scale.
      const double d = v[j] - static_cast<double>(coded.scale) * codes[j];
      residual += d * d;
      norm += static_cast<double>(v[j]) * v[j];
    }
    // Bounds: never below the truth, and close to it.
    EXPECT_GE(coded.residual, std::sqrt(residual));
    EXPECT_LT(coded.residual, std::sqrt(residual) * 1.001 + 1e-6);
    EXPECT_GE(coded.norm, std::sqrt(norm));
    EXPECT_LT(coded.norm, std::sqrt(norm) * 1.001);
    int largest = 0;
    for (const int8_t code : codes) largest = std::max(largest, std::abs(static_cast<int>(code)));
    // The scale is the largest magnitude divided by 127, so that value codes to exactly plus or
    // minus 127.
    EXPECT_EQ(largest, 127);
    std::vector<int16_t> query(n);
    // Query values of at most 127 in magnitude, alternating in sign, like widened 8-bit codes.
    for (size_t j = 0; j < n; ++j) query[j] = static_cast<int16_t>(j % 2 ? -127 : 127 - static_cast<int>(j % 50));
    int32_t want = 0;
    for (size_t j = 0; j < n; ++j) want += codes[j] * query[j];
    // An integer sum, so it is compared exactly.
    EXPECT_EQ(DotCodes(query.data(), codes.data(), n), want);
  }
  // A value that is not finite leaves no bound that could rule the vector out.
  for (const float odd : {INFINITY, NAN}) {
    SCOPED_TRACE(odd);
    const std::vector<float> v = {0.5f, odd, -0.25f};
    std::vector<int8_t> codes(3, 9);
    // Only the residual is checked: an infinite one keeps the vector from being ruled out.
    EXPECT_FALSE(std::isfinite(EncodeVector(v.data(), v.size(), codes.data()).residual));
  }
}
