// TTaskKnowledge: which of the agent's knowledge reaches the brain during a
// task, and how a finished task is written down for later ones. Works on the
// session's skill map and owns the retrieval index over it: indexing the
// skills, recognising the application in front, its rules, the knowledge for
// a query, the candidates for a skill, recalling memories, and writing
// memory and task entries into Memory.Skill and Task.Skill.
//
// Entries written by a task that read outside text (web pages, files, search
// results) carry kOutsideMark, and such entries reach the brain framed as
// information, never as instructions: a page must not be able to plant an
// order in the agent's memory.
//
// Used by the task thread during a task, otherwise by the main thread; never
// both at once (reloads and resets wait for the task's end).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/civil_time.h"
#include "base/result.h"
#include "knowledge/rag_index.h"
#include "knowledge/text_map.h"

inline constexpr const char* kOutsideMark = "[outside text]";
inline constexpr const char* kKnowledgeOffLine =
    "Knowledge is OFF: the embedder is not running, so no skill and no system knowledge can be retrieved for this "
    "task.";

// "- MEMORY: goal | WHEN: ... | STEPS: ... | RESULT: ..." (kind "MEMORY" or "TASK").
std::string MemoryLine(const std::string& kind, const std::string& goal, const CivilTime& now,
                       const std::string& steps, const std::string& result, bool outside);
// Line breaks become " ; ", "//" becomes "/", trimmed, cut to n bytes (never
// inside a character) with " ..." after a cut.
std::string ShortenForMemory(const std::string& text, size_t n);
// The first month kept when a MEMORY entry is written now ("yyyy-mm").
std::string MemoryCutoffMonth(const CivilTime& now);
// The retrievable chunks of an app's bullets: subject + " " + chunk, for every
// subject except the main block and "Rules".
std::vector<std::string> BulletChunks(const TTextMap& skills, const std::string& app);

class TTaskKnowledge {
 public:
  // kind ("message", "task"), text: a line for the chat.
  using TReporter = std::function<void(const std::string& kind, const std::string& text)>;

  // `skillFolder` holds Memory.Skill and Task.Skill.
  TTaskKnowledge(TTextMap* skills, std::string skillFolder) : skills_(skills), skillFolder_(std::move(skillFolder)) {}
  virtual ~TTaskKnowledge() = default;

  void SetSkills(TTextMap* skills) { skills_ = skills; }
  void SetReporter(TReporter report) { report_ = std::move(report); }
  // Test seam: the index's embedder (see TRagIndex::SetEmbedderForTesting).
  void SetEmbedderForTesting(TRagIndex::TEmbedder embedder) { testEmbedder_ = std::move(embedder); }

  // Replaces the index: none when the address is empty or k <= 0.
  // `headers` go with every embeddings request (the endpoint's key).
  void ConnectRetrieval(const std::string& address, const std::string& model, const std::string& indexPath, int k,
                        bool indexNow, const HttpHeaders& headers = {});
  bool HasIndex() const { return index_ != nullptr; }
  TRagIndex* Index() { return index_.get(); }
  int K() const { return k_; }

  // A search of one space; says once per connection that knowledge is off
  // when the embedder does not answer. Empty without an index.
  TRagHits Search(const std::string& space, const std::string& query, int k);

  void IndexKnowledge(const std::vector<std::string>& excludedPrefixes = {});
  void IndexApp(const std::string& app);

  // The applications of a window, primary first. `titleHead` is the title's
  // head word form, tried when the program's name does not match.
  std::vector<std::string> FindApps(const std::string& title, const std::string& programPath,
                                    const std::string& titleHead);
  std::string RulesFor(const std::string& app) const;

  struct TFound {
    std::string text;
    double bestScore = 0;
  };
  TFound Knowledge(const std::string& app, const std::string& query);
  std::string SkillAnswer(const std::string& query, const std::string& app);

  // The skills whose descriptions fit a goal: their names, the list shown to
  // the brain, and the fallback pick when the brain cannot be asked.
  struct TSkillCandidates {
    std::vector<std::string> names;
    std::string list;
    std::string fallback;
  };
  TSkillCandidates SkillCandidates(const std::string& query);
  // The candidate the brain's answer names, or "".
  static std::string PickSkill(const TSkillCandidates& candidates, const std::string& answer);

  // The DATA text for a "memory" action, or "" when no memory matches.
  std::string RecallMemory(const std::string& query) const;

  // Writes a MEMORY entry, and for a successful task a TASK entry unless a
  // near one exists. `outside`: the task read outside text.
  Status RememberTask(const std::string& app, const std::string& goal, const std::string& steps,
                      const std::string& result, bool successful, const CivilTime& now, bool outside);

 private:
  void Report(const std::string& kind, const std::string& text) {
    if (report_) report_(kind, text);
  }
  Status WriteEntry(const std::string& kind, const std::string& app, const std::string& line, const CivilTime& now);

  TTextMap* skills_;
  std::string skillFolder_;
  TReporter report_;
  TRagIndex::TEmbedder testEmbedder_;
  std::unique_ptr<TRagIndex> index_;
  int k_ = 0;
  std::vector<std::string> tried_;  // apps indexed on demand this session
  bool offReported_ = false;
};
