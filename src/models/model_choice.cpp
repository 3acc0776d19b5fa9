/*
 * Picks, for each local role, one entry from the catalogue's array for that role, and writes the
 * entry's name and limits into the settings document. ChooseEntry walks the entries once in
 * catalogue order and keeps three candidates: the first good fit, the first that fits memory only,
 * and the least demanding. It records the outcome in a process-wide atomic. ResolveRoleEntry
 * starts from the role's "model" setting and falls back to ChooseEntry when that name is unknown.
 * It rewrites the setting when the named entry is withdrawn or its requirements go unmet.
 * ChooseRoleModels runs this for the brain and grounder, then passes the result to
 * ApplyEntryLimits.
 */
#include "models/model_choice.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "models/catalogue.h"

namespace {

// Every ChooseEntry call writes this, and LastFitQuality reads it from any thread. Before the
// first choice it reports below-minimum.
std::atomic<int> lastFitQuality{kFitBelowMinimum};

// A missing or non-integer field reads as 0, so an entry without "minRAM" or "minVRAM" demands
// nothing there.
int64_t IntField(const Json& object, std::string_view key) {
  const Json* value = object.Find(key);
  return value && value->IsInt() ? value->AsInt() : 0;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The role object of the settings when it is one.
Json* RoleObject(Json& settings, std::string_view key) {
  Json* role = settings.Find(key);
  return role && role->IsObject() ? role : nullptr;
}

}  // namespace

// Without a "requires" array both flags stay false. Otherwise hasRequires is set, and the first
// object pair within tolerance sets met; absent numbers read as 0. Example: pair {ram 32, vram 12}
// on 31.2 GB and 11.6 GB passes, since 31.2 >= 31 and 11.6 >= 11.5; with 11.4 GB it fails.
RequiresCheck MeetsRequires(const Json& entry, const MachineMeasures& machine) {
  const Json* pairs = entry.Find("requires");
  if (!pairs || !pairs->IsArray()) return {};
  RequiresCheck check{false, true};
  // Graphics memory is in fractional GB here, unlike the rounded-down whole GB that ChooseEntry
  // compares with minVRAM.
  const double vramGB = static_cast<double>(machine.VramMB()) / 1024.0;
  for (const Json& pair : pairs->GetItems()) {
    if (!pair.IsObject()) continue;
    if (machine.RamGBExact() >= pair["ram"].AsDouble(0) - 1 && vramGB >= pair["vram"].AsDouble(0) - 0.5) {
      check.met = true;
      break;
    }
  }
  return check;
}

// Candidates rank result, then firstFitting, then leastDemanding, giving kFitGood, kFitMemoryOnly
// or kFitBelowMinimum. With no entries or no catalogue, the entry is nullptr and the quality is
// below-minimum.
EntryChoice ChooseEntry(const Json* catalogue, std::string_view role, const FitContext& fit) {
  const Json* entries = RoleEntries(catalogue, role);
  const Json* leastDemanding = nullptr;
  int64_t leastRAM = 0;
  int64_t leastSize = 0;
  const Json* firstFitting = nullptr;
  const Json* result = nullptr;
  // Integer division rounds down: a 7.9 GB card counts as 7, so it fails a minVRAM of 8.
  const int64_t vramGB = fit.machine.VramMB() / 1024;
  const bool video = EqualsIgnoreCase(role, "video");
  if (entries) {
    for (const Json& entry : entries->GetItems()) {
      if (!entry.IsObject() || IsWithdrawn(entry, fit.programBuild)) continue;
      const int64_t minRAM = IntField(entry, "minRAM");
      const int64_t minVRAM = IntField(entry, "minVRAM");
      const int64_t size = EntrySize(entry);
      // On equal minimums the later entry wins unless it is larger.
      if (!leastDemanding || minRAM < leastRAM || (minRAM == leastRAM && size <= leastSize)) {
        leastDemanding = &entry;
        leastRAM = minRAM;
        leastSize = size;
      }
      // An entry with a met requires pair is taken whatever its size or minimums. One with
      // requires that none meet never fits, though it can still be the least demanding.
      const RequiresCheck needs = MeetsRequires(entry, fit.machine);
      if (needs.met) {
        if (!firstFitting) firstFitting = &entry;
        if (!result) result = &entry;
        continue;
      }
      if (needs.hasRequires) continue;
      // Total memory is compared through RamGB here, not the exact figure that MeetsRequires uses.
      if (fit.machine.RamGB() < minRAM) continue;
      // A minVRAM of 0 or an absent one puts no demand on graphics memory, so machines without a
      // card can still fit.
      if (minVRAM != 0 && vramGB < minVRAM) continue;
      if (!firstFitting) firstFitting = &entry;
      // A video model runs in steps that swap parts in and out, so it need
      // not fit the card whole.
      if (!result && (static_cast<double>(size) <= fit.machine.VramBudget() || video)) result = &entry;
    }
  }
  EntryChoice choice;
  if (result) {
    choice = {result, kFitGood};
  } else if (firstFitting) {
    choice = {firstFitting, kFitMemoryOnly};
  } else {
    choice = {leastDemanding, kFitBelowMinimum};
  }
  // This is reached on every call, including a nullptr choice, so LastFitQuality reflects the
  // latest call.
  lastFitQuality.store(choice.fitQuality);
  return choice;
}

int LastFitQuality() { return lastFitQuality.load(); }

// The first match wins. Withdrawn entries are passed over, so a withdrawn name yields nullptr.
const Json* FindEntryByName(const Json* catalogue, std::string_view role, std::string_view name,
                            int64_t programBuild) {
  const std::string wanted = Trim(name);
  const Json* entries = RoleEntries(catalogue, role);
  if (wanted.empty() || !entries) return nullptr;
  for (const Json& entry : entries->GetItems()) {
    if (entry.IsObject() && !IsWithdrawn(entry, programBuild) && EqualsIgnoreCase(EntryName(entry), wanted)) {
      return &entry;
    }
  }
  return nullptr;
}

// An empty or unknown name falls through to ChooseEntry, which also updates the last fit quality.
const Json* FindEntry(const Json* catalogue, std::string_view role, std::string_view name, const FitContext& fit) {
  if (const Json* named = FindEntryByName(catalogue, role, name, fit.programBuild)) return named;
  return ChooseEntry(catalogue, role, fit).entry;
}

const Json* ResolveRoleEntry(const Json* catalogue, Json& roleSettings, std::string_view role, const FitContext& fit,
                             const NotePoster& post) {
  // A non-object role setting has no "model" to read, so the empty name makes FindEntry return the
  // machine's choice.
  if (!roleSettings.IsObject()) return FindEntry(catalogue, role, "", fit);
  // This is read through the const view; the role settings are written only when a switch happens
  // below.
  const std::string wanted = Trim(std::as_const(roleSettings)["model"].AsString());
  // The named entry even when withdrawn: that is what the user must be told about.
  const Json* entry = nullptr;
  if (const Json* entries = RoleEntries(catalogue, role); entries && !wanted.empty()) {
    for (const Json& candidate : entries->GetItems()) {
      if (candidate.IsObject() && EqualsIgnoreCase(EntryName(candidate), wanted)) {
        entry = &candidate;
        break;
      }
    }
  }
  // An unknown name, such as a path to the user's own file, returns the machine's choice but
  // leaves the setting as it was.
  if (!entry) return ChooseEntry(catalogue, role, fit).entry;

  // A withdrawn entry switches to the choice whatever its fit quality. If the role has no usable
  // entry, the setting stays and nullptr is returned.
  if (IsWithdrawn(*entry, fit.programBuild)) {
    const EntryChoice replacement = ChooseEntry(catalogue, role, fit);
    if (replacement.entry) {
      roleSettings["model"] = EntryName(*replacement.entry);
      if (post) {
        post(Quoted(EntryName(*entry)) + " is no longer recommended — switching to " +
             Quoted(EntryName(*replacement.entry)) + ".");
      }
    }
    return replacement.entry;
  }

  const RequiresCheck needs = MeetsRequires(*entry, fit.machine);
  // An unmet-requires entry is switched once: movedFrom records the name left. When the user picks
  // that name again (matched without case), it is kept.
  if (needs.hasRequires && !needs.met &&
      !EqualsIgnoreCase(Trim(std::as_const(roleSettings)["movedFrom"].AsString()), EntryName(*entry))) {
    const EntryChoice replacement = ChooseEntry(catalogue, role, fit);
    // There is no switch to the same entry or to a below-minimum choice; the user's model is then
    // kept unchanged.
    if (replacement.entry && replacement.entry != entry && replacement.fitQuality != kFitBelowMinimum) {
      roleSettings["model"] = EntryName(*replacement.entry);
      roleSettings["movedFrom"] = EntryName(*entry);
      if (post) {
        post(Quoted(EntryName(*entry)) + " does not run well on this computer — switching to " +
             Quoted(EntryName(*replacement.entry)) + ", which does. You can change it in Settings.");
      }
      return replacement.entry;
    }
  }
  return entry;
}

// Example with default 32768 and entry maxCtx 40960: ctx 0 gives min(40960, 32768) = 32768, 2000
// rises to 4096, and 65536 falls to 40960. The 4096 floor is applied last, so maxCtx 2048 still
// gives ctx 4096. The entry's "args" replace the role's, and an absent one becomes an empty
// string.
void ApplyEntryLimits(Json* roleSettings, const Json* entry, int64_t defaultMaxCtx) {
  if (!roleSettings || !roleSettings->IsObject() || !entry) return;
  const Json* entryMax = entry->Find("maxCtx");
  const int64_t maxCtx = entryMax && entryMax->IsInt() ? entryMax->AsInt() : defaultMaxCtx;
  (*roleSettings)["maxCtx"] = maxCtx;
  (*roleSettings)["args"] = (*entry)["args"].AsString();
  // A missing, non-integer or non-positive ctx takes the default.
  const Json* ctxSetting = roleSettings->Find("ctx");
  int64_t ctx = ctxSetting && ctxSetting->IsInt() ? ctxSetting->AsInt() : 0;
  if (ctx < 1) ctx = defaultMaxCtx;
  (*roleSettings)["ctx"] = std::max<int64_t>(4096, std::min(maxCtx, ctx));
}

bool RoleIsLocal(const Json& settings, std::string_view roleKey) {
  return EqualsIgnoreCase(Trim(settings[roleKey]["provider"].AsString()), "internal");
}

// Dumps taken before and after detect a change, so rewriting a value to an equal one does not
// count. The grounder is skipped when it shares the brain. The default context limits are 32768
// for the brain and 8192 for the grounder.
bool ChooseRoleModels(Json& settings, const Json* catalogue, const FitContext& fit, const NotePoster& post) {
  if (!catalogue || !settings.IsObject()) return false;
  const std::string before = settings.Dump();
  if (Json* brain = RoleObject(settings, "brain"); brain && RoleIsLocal(settings, "brain")) {
    ApplyEntryLimits(brain, ResolveRoleEntry(catalogue, *brain, "brain", fit, post), 32768);
  }
  const bool sameAsBrain = std::as_const(settings)["grounderSameAsBrain"].AsBool(false);
  if (Json* grounder = RoleObject(settings, "grounder"); grounder && !sameAsBrain && RoleIsLocal(settings, "grounder")) {
    ApplyEntryLimits(grounder, ResolveRoleEntry(catalogue, *grounder, "grounder", fit, post), 8192);
  }
  return settings.Dump() != before;
}

// An entry with no minVRAM counts as 0, so one such entry makes the result 0.
int64_t MinVramOf(const Json* catalogue, std::string_view role, int64_t programBuild) {
  const Json* entries = RoleEntries(catalogue, role);
  if (!entries) return 0;
  int64_t least = 0;
  bool any = false;
  for (const Json& entry : entries->GetItems()) {
    if (!entry.IsObject() || IsWithdrawn(entry, programBuild)) continue;
    const int64_t minVRAM = IntField(entry, "minVRAM");
    if (!any || minVRAM < least) least = minVRAM;
    any = true;
  }
  return least;
}

// Only the "model" and "mmproj" parts are summed. Entries whose sum is below one byte are passed
// over, and on ties the earlier entry is kept.
SmallestModelSize SmallestModel(const Json* catalogue, std::string_view role, int64_t programBuild) {
  const Json* entries = RoleEntries(catalogue, role);
  const Json* smallest = nullptr;
  int64_t smallestSize = 0;
  if (entries) {
    for (const Json& entry : entries->GetItems()) {
      if (!entry.IsObject() || IsWithdrawn(entry, programBuild)) continue;
      const int64_t size = PartSize(entry["model"]) + PartSize(entry["mmproj"]);
      if (size >= 1 && (!smallest || size < smallestSize)) {
        smallest = &entry;
        smallestSize = size;
      }
    }
  }
  if (!smallest) return {};
  // Bytes become 10^9-byte GB: 2,600,000,000 bytes give 2.6.
  return {static_cast<double>(smallestSize) / 1e9, IntField(*smallest, "minRAM")};
}

// A brain that is not local is visible. A local one needs its named entry, or else the machine's
// choice, to have "thinking" set. With no catalogue or no entry it is hidden.
bool ThinkVisible(const Json& settings, const Json* catalogue, const FitContext& fit) {
  if (!RoleIsLocal(settings, "brain")) return true;
  const Json* entry = FindEntry(catalogue, "brain", settings["brain"]["model"].AsString(), fit);
  return entry && (*entry)["thinking"].AsBool(false);
}
