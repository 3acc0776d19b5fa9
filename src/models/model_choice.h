// Which catalogue entry each local role uses on this machine: the choice by
// memory, graphics memory and the graphics budget, the switch away from a
// withdrawn or unsuitable model (with a note for the chat), and the context
// limits an entry sets. Main thread (the settings document belongs to it);
// the catalogue is read, never changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "models/machine.h"

// The machine and the program build the choice is made for.
struct FitContext {
  MachineMeasures machine;
  int64_t programBuild = 0;
};

// How well the chosen entry fits the machine.
enum FitQuality : int {
  kFitGood = 0,          // fits the minimums and the graphics budget
  kFitMemoryOnly = 1,    // passes the minimums, but none fits the budget
  kFitBelowMinimum = 2,  // nothing passes: the least demanding was taken
};

struct EntryChoice {
  const Json* entry = nullptr;  // into the catalogue; nullptr when the role has no entry
  int fitQuality = kFitBelowMinimum;
};

// The role's entry for this machine (withdrawn entries skipped). Also records
// the fit quality as the process-wide last one.
EntryChoice ChooseEntry(const Json* catalogue, std::string_view role, const FitContext& fit);
// The fit quality of the last ChooseEntry in this process (any thread).
int LastFitQuality();

struct RequiresCheck {
  bool met = false;
  bool hasRequires = false;
};
// Whether one of the entry's "requires" pairs {"ram", "vram"} fits the machine
// (a GB of memory and half a GB of graphics memory of tolerance).
RequiresCheck MeetsRequires(const Json& entry, const MachineMeasures& machine);

// The role's entry whose "name" equals `name` (trimmed, without case), not
// withdrawn; nullptr when name is empty or there is none.
const Json* FindEntryByName(const Json* catalogue, std::string_view role, std::string_view name,
                            int64_t programBuild);
// FindEntryByName, else the machine's choice.
const Json* FindEntry(const Json* catalogue, std::string_view role, std::string_view name, const FitContext& fit);

// Receives a note for the chat (the main window's ShowNote).
using NotePoster = std::function<void(const std::string& note)>;

// The entry of the role's "model" setting, switching the setting (and saying
// so) when that entry is withdrawn, or when it does not run well here and a
// fitting one exists. A model the user picked again after such a switch
// ("movedFrom") is kept.
const Json* ResolveRoleEntry(const Json* catalogue, Json& roleSettings, std::string_view role, const FitContext& fit,
                             const NotePoster& post);

// The entry's context limit and server arguments into the role's settings;
// nothing when either is missing.
void ApplyEntryLimits(Json* roleSettings, const Json* entry, int64_t defaultMaxCtx);

// At start-up: the local brain's and the local grounder's entries and limits.
// Returns whether the settings changed (the caller saves them).
bool ChooseRoleModels(Json& settings, const Json* catalogue, const FitContext& fit, const NotePoster& post);

// The smallest "minVRAM" among the role's entries (0 when none).
int64_t MinVramOf(const Json* catalogue, std::string_view role, int64_t programBuild);

struct SmallestModelSize {
  double sizeGB = 0;   // model plus projector, in 10^9 bytes; 0 when no entry has a size
  int64_t minRAM = 0;  // that entry's "minRAM"
};
SmallestModelSize SmallestModel(const Json* catalogue, std::string_view role, int64_t programBuild);

// Whether the page shows the reasoning selector: not for a local brain whose
// entry has no thinking mode.
bool ThinkVisible(const Json& settings, const Json* catalogue, const FitContext& fit);

// The role's "provider", trimmed, is "internal" (without case).
bool RoleIsLocal(const Json& settings, std::string_view roleKey);
