// TRagIndex: the retrieval index. Texts (skill bullets, descriptions,
// application names, memory entries) are embedded by the embedder and kept in
// named spaces; a query is embedded the same way and scored against one space.
// The index lives in rag.json so that an unchanged text is never embedded
// twice, also across restarts. No lock: one thread at a time uses it (the task
// thread during a task, otherwise the main thread or the reset thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/http_client.h"
#include "base/result.h"
#include "knowledge/rag_space.h"
#include "knowledge/rag_types.h"

// The 64-bit FNV-1a hash of the bytes.
uint64_t Fnv1a64(std::string_view bytes);
// An item's key: the hash of text + U+0001 + the embedded text.
uint64_t RagKey(const std::string& text, const std::string& embedded);
// The form of a name that is embedded and searched in the names space: its
// runs of ASCII letters joined by one space; unchanged when it has none.
std::string LetterForm(const std::string& name);

inline constexpr const char* kDocumentPrefix = "search_document: ";
inline constexpr const char* kQueryPrefix = "search_query: ";

class TRagIndex {
 public:
  // The embedder: input text -> unit vector. The default posts to the address.
  using TEmbedder = std::function<Result<TSingleArray>(const std::string& input)>;

  virtual ~TRagIndex() = default;

  // Sets the fields and loads the file. A file that cannot be parsed is moved
  // aside as "<path>.bad-<utc stamp>" (LoadProblem says so); one made with
  // another model is ignored whole. `headers` go with every embeddings
  // request (the endpoint's key).
  void Create(const std::string& address, const std::string& model, const std::string& path,
              HttpHeaders headers = {});
  void SetEmbedderForTesting(TEmbedder embedder) { embedder_ = std::move(embedder); }

  // One embeddings request of prefix + text.
  Result<TSingleArray> Embed(const std::string& prefix, const std::string& text);

  struct TIndexed {
    bool success = true;
    int embedded = 0;  // texts newly embedded
  };
  // Makes the space hold exactly these texts (empty ones skipped), reusing
  // the vectors of texts it already holds.
  TIndexed IndexSpace(const std::string& space, const std::vector<std::string>& texts);
  // The names that begin with none of the prefixes go to the names space.
  TIndexed IndexNames(const std::vector<std::string>& names, const std::vector<std::string>& excludedPrefixes);
  // Removes every space other than "", the kept names and those beginning
  // with a kept prefix.
  void Prune(const std::vector<std::string>& keptNames, const std::vector<std::string>& keptPrefixes = {});

  // The k best items of one space, best first; empty on an embedding failure.
  TRagHits Search(const std::string& space, const std::string& query, int k);
  TRagHits SearchNames(const std::string& query) { return Search("", query, 2); }
  // The last search found nothing because the query could not be embedded.
  bool LastSearchFailed() const { return lastSearchFailed_; }
  // Large spaces are searched through their 8-bit codes first (on by
  // default); off, every item is scored exactly. Same hits either way.
  void SetCompactPass(bool on) { compactPass_ = on; }
  // How many items the last search scored exactly (all of them without the
  // compact pass; for benchmarks).
  size_t LastExactlyScored() const { return lastExactlyScored_; }

  int Count(const std::string& space) const;
  bool Empty() const { return spaces_.empty(); }
  void Reset();
  // Writes the file when the spaces differ from it.
  Status SaveIfChanged();

  bool Changed() const { return changed_; }
  const std::string& Model() const { return model_; }
  const std::string& Path() const { return path_; }
  // Why the file was not loaded (it was damaged and set aside); empty otherwise.
  const std::string& LoadProblem() const { return loadProblem_; }
  // The items of a space in stored order (for tests and tools).
  TRagArray Items(const std::string& space) const;
  // A space as stored, or null (benchmarks read its block); replacing a space
  // whole, vectors already made (benchmarks fill millions without an embedder).
  const TRagSpace* Space(const std::string& space) const;
  void SetSpace(const std::string& space, TRagSpace items);

 private:
  struct TCentre {
    TSingleArray centre;           // empty: scores are plain dot products
    std::vector<float> invNorms;   // 1 / |v - centre| per item (0 when that is 0)
  };
  void Load();
  void SetAside(const std::string& problem);
  const TCentre& CentreOf(const std::string& space);
  TSingleArray ComputeCentre(const TRagSpace& space) const;
  static float ExactScore(const TRagSpace& space, const TCentre& centre, bool centred, const TSingleArray& q,
                          float shift, size_t i);
  std::vector<uint32_t> CompactTop(const TRagSpace& space, const TCentre& centre, bool centred, const TSingleArray& q,
                                   float shift, size_t k);

  std::string address_;
  HttpHeaders headers_;
  std::string model_;
  std::string path_;
  std::string loadProblem_;
  TEmbedder embedder_;
  std::map<std::string, TRagSpace> spaces_;
  std::map<std::string, TCentre> centres_;
  bool changed_ = false;
  bool centresStale_ = true;
  bool lastSearchFailed_ = false;
  bool compactPass_ = true;
  size_t lastExactlyScored_ = 0;
  bool holdWrites_ = false;  // the file could not be read or set aside: never overwrite it
};
