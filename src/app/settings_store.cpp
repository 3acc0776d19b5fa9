/*
 * Loads, holds and saves the settings document kept in agent\config.json. Load reads the file with
 * a size cap, strips a UTF-8 byte order mark and parses it. A file that cannot be used is moved
 * aside under a time-stamped name; when that move fails, every save is refused for the rest of the
 * run. A usable file has its API keys unprotected into memory, then gets any missing top-level
 * defaults. Save writes a copy with the keys protected and remembers the protected text, which it
 * reuses for a role whose key cannot be protected later. Notes for the user are queued once per
 * text and drained by TakeNotes.
 */
#include "app/settings_store.h"

#include "app/key_protection.h"
#include "app/local_clock.h"
#include "app/settings_schema.h"
#include "app/settings_values.h"
#include "base/files.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "base/redact.h"
#include "base/text.h"

namespace {

// A settings file is a few kilobytes; anything this large is not one.
constexpr uint64_t kMaxSettingsBytes = 16u << 20;

// The roles whose apiKey is stored protected and opened on load.
constexpr const char* kKeyRoles[] = {"brain", "grounder", "embedder"};

// Text after the last slash or backslash, e.g. "C:\p\agent\config.json.bad-x" gives
// "config.json.bad-x".
std::string FileName(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Pretty-printed with two spaces and Windows line ends. Line breaks inside
// strings are escaped by the printer, so every "\n" is a line end.
std::string FormatDocument(const Json& document) {
  // Each "\n" becomes "\r\n", and a final "\r\n" ends the file; the reserve guesses one extra byte
  // per sixteen.
  const std::string pretty = document.Dump(2);
  std::string text;
  text.reserve(pretty.size() + pretty.size() / 16 + 2);
  for (const char c : pretty) {
    if (c == '\n') text += '\r';
    text += c;
  }
  text += "\r\n";
  return text;
}

}  // namespace

std::string DamagedSettingsNote(std::string_view keptFileName) {
  return "Your settings file could not be read, so the program started with its default settings. "
         "The old file was kept as \"" + std::string(keptFileName) +
         "\" in the agent folder. Check your settings. [[settings]]";
}

std::string HeldSettingsNote() {
  return "Your settings file could not be read, so the program started with its default settings. "
         "The file was left as it is, and changes to the settings will not be saved until the program "
         "is restarted. [[settings]]";
}

// The role name makes each role's text distinct, so Note queues one note per role.
std::string UnreadableKeyNote(std::string_view role) {
  return "The saved API key of the " + std::string(role) +
         " could not be read on this computer or Windows account. Please enter it again in Settings. [[settings]]";
}

std::string UnprotectedKeyNote(std::string_view role) {
  return "The API key of the " + std::string(role) +
         " could not be stored securely, so the key saved before was kept in the settings file; "
         "the new key is used only until the program closes. [[settings]]";
}

// Save protects keys through protect_, which starts as ProtectKey.
TSettingsStore::TSettingsStore(std::string path) : path_(std::move(path)), protect_(ProtectKey) {}

std::string TSettingsStore::DefaultPath() { return JoinPath(JoinPath(ProgramFolder(), "agent"), "config.json"); }

// The state is cleared first, so a second Load starts clean; origin becomes File only for a parsed
// object, and SetAside sets SetAside or Held.
TSettingsLoad TSettingsStore::Load() {
  TSettingsLoad load;
  document_ = Json();
  holdWrites_ = false;
  storedKeys_.clear();

  if (FileExists(path_)) {
    Result<std::string> bytes = ReadFileBytes(path_, kMaxSettingsBytes);
    if (!bytes.ok()) {
      SetAside(load, bytes.error());
    } else {
      std::string_view text = *bytes;
      // Drops a UTF-8 byte order mark before parsing.
      if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      // An empty file holds nothing to keep: it counts as missing.
      if (!Trim(text).empty()) {
        Result<Json> parsed = Json::Parse(text);
        if (!parsed.ok()) {
          SetAside(load, "not JSON: " + parsed.error());
        } else if (!parsed->IsObject()) {
          SetAside(load, "not a JSON object");
        } else {
          document_ = std::move(*parsed);
          load.origin = TSettingsOrigin::File;
        }
      }
    }
  }

  // Reached for a missing, empty, moved-aside or held file: the defaults are used and no keys are
  // opened.
  if (!document_.IsObject()) {
    document_ = DefaultSettingsDocument();
    locality_ = TRoleLocality();
    return load;
  }

  // Keys are opened before the merge, so defaults added below never pass through unprotection.
  OpenKeys(load);
  // Only the top level is merged: a role object keeps exactly its own keys.
  const Json defaults = DefaultSettingsDocument();
  // E.g. a file holding only {"brain":{"port":8091}} gains every other top-level default, but
  // brain keeps only port and readers use fallbacks for the rest.
  for (const auto& [key, value] : defaults.GetMembers()) {
    if (!document_.Has(key)) document_[key] = value;
  }
  // A blank modelsURL is replaced by the default address.
  if (Trim(ReadString(document_, "modelsURL")).empty()) WriteString(document_, "modelsURL", DefaultModelsURL());
  return load;
}

// storedKeys_ keeps each key as the file held it; on success memory holds the opened key,
// registered with RegisterSecret.
void TSettingsStore::OpenKeys(TSettingsLoad& load) {
  for (const char* role : kKeyRoles) {
    Json* object = document_.Find(role);
    if (!object || !object->IsObject()) continue;
    Json* stored = object->Find("apiKey");
    if (!stored || !stored->IsString()) continue;
    storedKeys_[role] = stored->StringRef();
    Result<std::string> key = UnprotectKey(stored->StringRef());
    if (key.ok()) {
      RegisterSecret(*key);
      *stored = std::move(*key);
      continue;
    }
    // The reason names no part of the value, so it may be logged.
    LogWarning(std::string("settings: the ") + role + " API key could not be opened: " + key.error());
    *stored = "";
    load.unreadableKeys.push_back(role);
    Note(UnreadableKeyNote(role));
  }
}

void TSettingsStore::SetAside(TSettingsLoad& load, std::string problem) {
  load.problem = problem;
  const std::string base = path_ + ".bad-" + FileNameTimeStamp(LocalCivilTimeNow());
  std::string kept = base;
  // Tries path.bad-T, then path.bad-T-2 up to path.bad-T-99; if all of them exist, the move is
  // reported as failed.
  for (int n = 2; FileExists(kept) && n < 100; ++n) kept = base + "-" + std::to_string(n);
  const Status moved = FileExists(kept) ? Status(MakeError("no free name beside " + path_))
                                        : MoveFileReplacing(path_, kept);
  if (moved.ok()) {
    LogWarning("settings: " + path_ + " could not be used (" + problem + "); kept as " + kept);
    // The original path is now free, so later saves write the defaults there.
    load.origin = TSettingsOrigin::SetAside;
    load.keptAs = kept;
    Note(DamagedSettingsNote(FileName(kept)));
    return;
  }
  // Writing the defaults over the file would lose it: hold every write.
  LogWarning("settings: " + path_ + " could not be used (" + problem + ") nor moved aside (" + moved.error() +
             "); settings will not be saved in this run");
  load.origin = TSettingsOrigin::Held;
  holdWrites_ = true;
  Note(HeldSettingsNote());
}

// With no document there is nothing to write, and success is returned.
Status TSettingsStore::Save() {
  if (!HasDocument()) return {};
  if (holdWrites_) return MakeError("saving settings: " + path_ + " is damaged and was left untouched");

  // A copy is protected and written, so memory keeps the opened keys.
  Json copy = document_;
  for (const char* role : kKeyRoles) {
    Json* object = copy.Find(role);
    if (!object || !object->IsObject()) continue;
    Json* key = object->Find("apiKey");
    // An empty key is written as "" without protection.
    if (!key || !key->IsString() || key->StringRef().empty()) continue;
    Result<std::string> stored = protect_(key->StringRef());
    if (stored.ok()) {
      *key = std::move(*stored);
      continue;
    }
    // Never in clear, and never "" over a key the file holds: the next start
    // would have lost it. The file keeps what it had; the key in memory
    // serves this run only.
    LogWarning(std::string("settings: the ") + role + " API key was not saved: " + stored.error());
    const auto kept = storedKeys_.find(role);
    *key = kept != storedKeys_.end() ? kept->second : std::string();
    Note(UnprotectedKeyNote(role));
  }

  // Creates the folder first, then replaces the file atomically.
  Status status = MakeFolders(ParentFolder(path_));
  if (status.ok()) status = WriteFileAtomic(path_, FormatDocument(copy));
  if (!status.ok()) {
    LogWarning("settings: saving failed: " + status.error());
    return status;
  }
  // What the file holds now is what a later failed protection must keep.
  for (const char* role : kKeyRoles) {
    const Json* object = copy.Find(role);
    const Json* key = object && object->IsObject() ? object->Find("apiKey") : nullptr;
    if (key && key->IsString()) {
      storedKeys_[role] = key->StringRef();
    } else {
      storedKeys_.erase(role);
    }
  }
  return status;
}

// Leaves holdWrites_ and storedKeys_ as they are and writes nothing.
void TSettingsStore::Reset() {
  document_ = DefaultSettingsDocument();
  locality_ = TRoleLocality();
}

// Every change saves the whole document; the new value stays in memory even when the save fails.
Status TSettingsStore::Set(std::string_view path, Json value) {
  if (!HasDocument()) document_ = DefaultSettingsDocument();
  const TSettingKey* key = FindSettingKey(path);
  // A secret string is registered before it is stored.
  if (key && key->secret && value.IsString()) RegisterSecret(value.StringRef());
  PutSetting(document_, path, std::move(value));
  return Save();
}

// toldNotes_ is never cleared, so a text already queued is not queued again, even after TakeNotes
// or a second Load.
void TSettingsStore::Note(std::string text) {
  if (toldNotes_.insert(text).second) pendingNotes_.push_back(std::move(text));
}

std::vector<std::string> TSettingsStore::TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(pendingNotes_);
  return notes;
}
