/*
 * Keeps named spaces of texts with their unit vectors, loads them from one file and saves them
 * back, and answers nearest-text searches. Create loads the file. IndexSpace reuses any stored
 * vector whose key matches and embeds only new texts, through embedder_ when set or else the HTTP
 * endpoint. Search embeds the query, centres it on a per-space mean cached in centres_ until a
 * change sets centresStale_, and scores by dot product; in large spaces CompactTop first bounds
 * the scores from coded vectors. changed_ marks unsaved edits, and holdWrites_ stops SaveIfChanged
 * from replacing a file that could not be read or moved aside.
 */
#include "knowledge/rag_index.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <queue>
#include <unordered_map>

#include "base/civil_time.h"
#include "base/files.h"
#include "base/log.h"
#include "knowledge/embeddings.h"
#include "knowledge/rag_file.h"
#include "knowledge/rag_kernel.h"

namespace {

// Spaces smaller than this are centred on the mean of the whole index: a
// handful of vectors gives no useful mean of its own.
constexpr size_t kOwnCentreItems = 12;

// Below this many items reading every float is cheap, and the compact pass
// would only add work.
constexpr size_t kCompactMinItems = 256;

// Only spaces, CR and LF are trimmed, so a text made only of tabs is still indexed.
std::string TrimCrLfSpace(const std::string& s) {
  size_t b = 0, e = s.size();
  const auto junk = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  while (b < e && junk(s[b])) ++b;
  while (e > b && junk(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Fourteen digits and one dash, so the names of set-aside files sort by time.
std::string UtcStamp() {
  const CivilTime t = UtcCivilTime(static_cast<int64_t>(std::time(nullptr)));
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace

// FNV-1a: each byte is xored in and the hash is then multiplied by the prime; empty input returns
// the starting value.
uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The 0x01 separator keeps the two parts apart, so ("ab", "c") and ("a", "bc") hash different
// bytes.
uint64_t RagKey(const std::string& text, const std::string& embedded) {
  std::string keyed = text;
  keyed += '\x01';
  keyed += embedded;
  return Fnv1a64(keyed);
}

// Keeps only ASCII letters, with one space between runs: "fooBar_baz2x" becomes "fooBar baz x". A
// name with no letters is returned unchanged.
std::string LetterForm(const std::string& name) {
  std::string out;
  bool inRun = false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      if (!inRun && !out.empty()) out += ' ';
      out += c;
    }
    inRun = letter;
  }
  return out.empty() ? name : out;
}

void TRagIndex::Create(const std::string& address, const std::string& model, const std::string& path,
                       HttpHeaders headers) {
  address_ = address;
  headers_ = std::move(headers);
  model_ = model;
  path_ = path;
  Load();
  // Centres cached for an earlier index must not be reused.
  centresStale_ = true;
}

void TRagIndex::Load() {
  spaces_.clear();
  loadProblem_.clear();
  holdWrites_ = false;
  // With no path or no file the index starts empty and writes stay allowed, so the first save
  // creates the file.
  if (path_.empty() || !FileExists(path_)) return;
  auto bytes = ReadFileBytes(path_, uint64_t{16} << 30);
  if (!bytes) {
    // Unreadable now (locked, no rights): keep it and write nothing over it.
    loadProblem_ = bytes.error();
    holdWrites_ = true;
    LogWarning("retrieval index: " + bytes.error() + "; it will not be saved in this run");
    return;
  }
  auto file = ParseRagFile(*bytes);
  // The raw bytes are freed before the spaces are moved in, so the text and the vectors are not
  // both held.
  bytes->clear();
  bytes->shrink_to_fit();
  if (!file) {
    SetAside(file.error());
    return;
  }
  // Vectors of another model cannot be compared with this one's: start again.
  if (!file->hasModel || file->model != model_ || !file->spacesIsArray) return;
  spaces_ = std::move(file->spaces);
}

void TRagIndex::SetAside(const std::string& problem) {
  // Tries "<path>.bad-<stamp>", then the suffixes -2 up to -99 while the name is taken.
  const std::string base = path_ + ".bad-" + UtcStamp();
  std::string kept = base;
  for (int n = 2; FileExists(kept) && n < 100; ++n) kept = base + "-" + std::to_string(n);
  // When all those names are taken, nothing is moved and writes are held.
  const Status moved = FileExists(kept) ? Status(MakeError("no free name beside " + path_)) : MoveFileReplacing(path_, kept);
  if (moved.ok()) {
    loadProblem_ = problem + "; kept as " + kept;
    LogWarning("retrieval index: " + path_ + " could not be used (" + problem + "); kept as " + kept);
    return;
  }
  loadProblem_ = problem + "; it could not be moved aside (" + moved.error() + ")";
  holdWrites_ = true;
  LogWarning("retrieval index: " + loadProblem_ + "; it will not be saved in this run");
}

Result<TSingleArray> TRagIndex::Embed(const std::string& prefix, const std::string& text) {
  const std::string input = prefix + text;
  // An injected embedder's output is normalised here, as RequestEmbedding already does for the
  // endpoint.
  if (embedder_) {
    auto v = embedder_(input);
    if (v && !NormaliseVector(*v)) return MakeError("embedding: the vector has no length");
    return v;
  }
  return RequestEmbedding(address_, model_, input, headers_);
}

// Rebuilds the space in the order of texts, so texts missing from the list drop out of it.
TRagIndex::TIndexed TRagIndex::IndexSpace(const std::string& name, const std::vector<std::string>& texts) {
  TIndexed result;
  TRagSpace& space = spaces_[name];
  std::unordered_map<uint64_t, size_t> old;
  for (size_t i = 0; i < space.Count(); ++i) {
    // Items stored with an empty vector are embedded again; for a duplicate key, emplace keeps the
    // first position.
    if (space.lengths[i] > 0) old.emplace(space.keys[i], i);
  }
  TRagSpace fresh;
  for (const std::string& text : texts) {
    if (TrimCrLfSpace(text).empty()) continue;
    // The unnamed space holds names, which are embedded in letter form; the key covers both forms.
    const std::string embedded = name.empty() ? LetterForm(text) : text;
    const uint64_t key = RagKey(text, embedded);
    if (const auto found = old.find(key); found != old.end()) {
      const size_t i = found->second;
      fresh.Add(key, text, space.Vector(i), space.lengths[i]);
      continue;
    }
    auto vector = Embed(kDocumentPrefix, embedded);
    // A failed text is left out of the space, while the other texts still go on.
    if (!vector) {
      result.success = false;
      continue;
    }
    fresh.Add(key, text, vector->data(), vector->size());
    ++result.embedded;
  }
  // A removed or reordered text changes the key sequence; reusing every vector in the same order
  // leaves changed_ as it was.
  if (result.embedded > 0 || fresh.keys != space.keys) changed_ = true;
  space = std::move(fresh);
  centresStale_ = true;
  return result;
}

TRagIndex::TIndexed TRagIndex::IndexNames(const std::vector<std::string>& names,
                                          const std::vector<std::string>& excludedPrefixes) {
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    bool excluded = false;
    for (const std::string& prefix : excludedPrefixes) excluded = excluded || StartsWith(name, prefix);
    if (!excluded) kept.push_back(name);
  }
  return IndexSpace("", kept);
}

void TRagIndex::Prune(const std::vector<std::string>& keptNames, const std::vector<std::string>& keptPrefixes) {
  for (auto it = spaces_.begin(); it != spaces_.end();) {
    // The unnamed space, which holds names, is always kept.
    bool keep = it->first.empty();
    for (const std::string& name : keptNames) keep = keep || it->first == name;
    for (const std::string& prefix : keptPrefixes) keep = keep || StartsWith(it->first, prefix);
    if (keep) {
      ++it;
    } else {
      it = spaces_.erase(it);
      changed_ = true;
      centresStale_ = true;
    }
  }
}

// Averages the vectors whose length matches the first nonzero length met; vectors of any other
// length are skipped.
TSingleArray TRagIndex::ComputeCentre(const TRagSpace& space) const {
  std::vector<double> sum;
  size_t added = 0;
  const auto addSpace = [&](const TRagSpace& from) {
    for (size_t i = 0; i < from.Count(); ++i) {
      const size_t length = from.lengths[i];
      if (length == 0) continue;
      if (sum.empty()) sum.assign(length, 0.0);
      if (length != sum.size()) continue;
      const float* v = from.Vector(i);
      for (size_t j = 0; j < length; ++j) sum[j] += v[j];
      ++added;
    }
  };
  // A small space uses the mean of every space, its own included.
  if (space.Count() >= kOwnCentreItems) {
    addSpace(space);
  } else {
    for (const auto& [name, other] : spaces_) addSpace(other);
  }
  TSingleArray centre;
  // No usable vector gives an empty centre, and searches then skip centring.
  if (added == 0) return centre;
  centre.resize(sum.size());
  for (size_t j = 0; j < sum.size(); ++j) centre[j] = static_cast<float>(sum[j] / static_cast<double>(added));
  return centre;
}

const TRagIndex::TCentre& TRagIndex::CentreOf(const std::string& name) {
  // Any change since the last call drops every cached centre at once.
  if (centresStale_) {
    centres_.clear();
    centresStale_ = false;
  }
  const auto cached = centres_.find(name);
  if (cached != centres_.end()) return cached->second;
  // at() throws for an unknown name; Search only calls this after finding the space.
  const TRagSpace& space = spaces_.at(name);
  TCentre centre;
  centre.centre = ComputeCentre(space);
  // |v - c| once per item, so a search needs one dot product per item:
  // (v - c) . q' / |v - c| = (v . q' - c . q') / |v - c|.
  centre.invNorms.assign(space.Count(), 1.0f);
  for (size_t i = 0; i < space.Count(); ++i) {
    if (centre.centre.empty() || space.lengths[i] != centre.centre.size()) continue;
    const float* v = space.Vector(i);
    double sum = 0;
    for (size_t j = 0; j < centre.centre.size(); ++j) {
      const double d = static_cast<double>(v[j]) - centre.centre[j];
      sum += d * d;
    }
    // A vector equal to the centre gets 0, so its centred score is 0.
    centre.invNorms[i] = sum > 0 ? static_cast<float>(1.0 / std::sqrt(sum)) : 0.0f;
  }
  return centres_.emplace(name, std::move(centre)).first->second;
}

TRagHits TRagIndex::Search(const std::string& name, const std::string& query, int k) {
  TRagHits hits;
  lastSearchFailed_ = false;
  // Nothing to search, or no hits wanted: an empty result that is not a failure.
  if (spaces_.empty() || k <= 0) return hits;
  const auto found = spaces_.find(name);
  if (found == spaces_.end() || found->second.Count() == 0) return hits;
  // Queries take kQueryPrefix, while stored texts were embedded with kDocumentPrefix.
  auto embedded = Embed(kQueryPrefix, name.empty() ? LetterForm(query) : query);
  if (!embedded) {
    lastSearchFailed_ = true;
    return hits;
  }
  TSingleArray q = std::move(*embedded);
  const TRagSpace& space = found->second;
  const TCentre& centre = CentreOf(name);
  const TSingleArray& c = centre.centre;
  // Centring needs a centre of the query's length; otherwise plain dot products are used.
  const bool centred = !c.empty() && c.size() == q.size();
  if (centred) {
    double sum = 0;
    for (size_t j = 0; j < q.size(); ++j) {
      q[j] -= c[j];
      sum += static_cast<double>(q[j]) * q[j];
    }
    if (sum > 0) {
      const float scale = static_cast<float>(1.0 / std::sqrt(sum));
      for (float& x : q) x *= scale;
    }
  }
  // Score = (v·q' − c·q') · invNorm, so each item needs only the dot product v·q'.
  const float shift = centred ? DotProduct(q.data(), c.data(), q.size()) : 0.0f;
  const size_t wanted = static_cast<size_t>(k);
  // The compact pass runs only for coded spaces of at least 256 items, with k at most an eighth of
  // the count and every vector of the query's length; k = 50 needs at least 400 items.
  if (compactPass_ && space.Coded() && space.Count() >= kCompactMinItems && wanted * 8 <= space.Count() &&
      space.UniformLength() == q.size()) {
    for (const uint32_t i : CompactTop(space, centre, centred, q, shift, wanted)) {
      hits.push_back({space.texts[i], ExactScore(space, centre, centred, q, shift, i)});
    }
    return hits;
  }
  lastExactlyScored_ = space.Count();
  std::vector<float> scores(space.Count(), 0.0f);
  if (space.UniformLength() == q.size()) {
    DotProducts(q.data(), space.block.data(), q.size(), space.Count(), scores.data());
  } else {
    for (size_t i = 0; i < space.Count(); ++i) {
      if (space.lengths[i] == q.size()) scores[i] = DotProduct(q.data(), space.Vector(i), q.size());
    }
  }
  // Vectors of another length score 0 instead of being compared.
  for (size_t i = 0; i < space.Count(); ++i) {
    if (space.lengths[i] != q.size()) {
      scores[i] = 0;
    } else if (centred) {
      scores[i] = (scores[i] - shift) * centre.invNorms[i];
    }
  }
  for (const uint32_t i : TopPositions(scores, wanted)) hits.push_back({space.texts[i], scores[i]});
  return hits;
}

float TRagIndex::ExactScore(const TRagSpace& space, const TCentre& centre, bool centred, const TSingleArray& q,
                            float shift, size_t i) {
  if (space.lengths[i] != q.size()) return 0;
  const float dot = DotProduct(q.data(), space.Vector(i), q.size());
  return centred ? (dot - shift) * centre.invNorms[i] : dot;
}

// The first pass scores every item through the codes and bounds the error of
// each score; an item whose best possible score is below the k-th best worst
// possible score cannot be a hit. Only the rest are scored exactly, in stored
// order, so equal scores keep that order as in the exact search.
std::vector<uint32_t> TRagIndex::CompactTop(const TRagSpace& space, const TCentre& centre, bool centred,
                                            const TSingleArray& q, float shift, size_t k) {
  const size_t dims = q.size();
  const size_t count = space.Count();
  std::vector<int8_t> queryCodes(dims);
  const TCodedVector query = EncodeVector(q.data(), dims, queryCodes.data());
  // The query codes are widened to int16 for DotCodes.
  const std::vector<int16_t> wideQuery(queryCodes.begin(), queryCodes.end());

  // |v.q - (sv a).(sq b)| <= |v| |q - sq b| + |sq b| |v - sv a|, with
  // |sq b| <= |q| + |q - sq b|; float rounding of the exact dot product
  // (at most about dims * epsilon * |v| |q|) is added on top.
  const float queryCodedNorm = query.norm + query.residual;
  const float rounding = static_cast<float>(dims + 16) * FLT_EPSILON;
  const float infinity = std::numeric_limits<float>::infinity();
  // The k best lower bounds so far, the smallest on top.
  std::priority_queue<float, std::vector<float>, std::greater<float>> lows;
  std::vector<float> upper(count);
  for (size_t i = 0; i < count; ++i) {
    const TCodedVector& item = space.coding[i];
    const float dot = static_cast<float>(DotCodes(wideQuery.data(), space.Codes(i), dims)) * item.scale * query.scale;
    // The bound from the comment above, in the coded norms and residuals of item and query.
    float error = item.norm * query.residual + queryCodedNorm * item.residual + rounding * item.norm * query.norm;
    float score = dot;
    if (centred) {
      score = (dot - shift) * centre.invNorms[i];
      error *= centre.invNorms[i];
    }
    // Slack for the float rounding of the score itself.
    error += 4 * FLT_EPSILON * std::fabs(score) + 1e-7f;
    float low = -infinity;
    upper[i] = infinity;
    // A non-finite error leaves the bounds at ±infinity, so the item is always a candidate.
    if (error <= FLT_MAX) {  // else a value is not finite: always scored exactly
      low = score - error;
      upper[i] = score + error;
    }
    // Keeps the k largest lower bounds, with the smallest on top.
    if (lows.size() < k) {
      lows.push(low);
    } else if (low > lows.top()) {
      lows.pop();
      lows.push(low);
    }
  }
  // The k-th best lower bound; lows holds k values, since Search only comes here with 1 ≤ k ≤
  // count / 8.
  const float threshold = lows.top();

  std::vector<uint32_t> candidates;
  std::vector<float> scores;
  for (uint32_t i = 0; i < count; ++i) {
    // Even its best possible score is below k items' worst, so it cannot be a hit.
    if (upper[i] < threshold) continue;
    candidates.push_back(i);
    scores.push_back(ExactScore(space, centre, centred, q, shift, i));
  }
  lastExactlyScored_ = candidates.size();
  std::vector<uint32_t> top = TopPositions(scores, k);
  // Positions in scores become item positions in the space.
  for (uint32_t& position : top) position = candidates[position];
  return top;
}

int TRagIndex::Count(const std::string& space) const {
  const auto found = spaces_.find(space);
  return found == spaces_.end() ? 0 : static_cast<int>(found->second.Count());
}

// changed_ is not set, so a reset alone is never saved.
void TRagIndex::Reset() {
  spaces_.clear();
  centresStale_ = true;
}

Status TRagIndex::SaveIfChanged() {
  if (!changed_) return {};
  // With no path there is nothing to write, and the change counts as handled.
  if (path_.empty()) {
    changed_ = false;
    return {};
  }
  // The file that could not be read or moved aside is left as it is.
  if (holdWrites_) return MakeError("saving the retrieval index: " + path_ + " was left untouched (" + loadProblem_ + ")");
  if (const std::string folder = ParentFolder(path_); !folder.empty()) {
    if (Status made = MakeFolders(folder); !made) return made;
  }
  // changed_ is cleared only after the write succeeds, so a failed save is tried again next time.
  if (Status written = WriteFileAtomic(path_, RagFileText(model_, spaces_)); !written) return written;
  changed_ = false;
  return {};
}

TRagArray TRagIndex::Items(const std::string& name) const {
  TRagArray items;
  const auto found = spaces_.find(name);
  if (found == spaces_.end()) return items;
  for (size_t i = 0; i < found->second.Count(); ++i) items.push_back(found->second.Item(i));
  return items;
}

const TRagSpace* TRagIndex::Space(const std::string& name) const {
  const auto found = spaces_.find(name);
  return found == spaces_.end() ? nullptr : &found->second;
}

// Encoding here gives the space the codes that the compact search pass needs.
void TRagIndex::SetSpace(const std::string& name, TRagSpace items) {
  items.Encode();
  spaces_[name] = std::move(items);
  changed_ = true;
  centresStale_ = true;
}
