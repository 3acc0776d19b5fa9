// The settings document: agent\config.json held as one JSON object for the
// whole run, read whole and written whole (through a temporary file) on every
// change. API keys are clear in memory and protected for the current Windows
// user on disk. Main thread only: other threads get values through the records
// that applying the settings produces.
//
// Safety beyond a plain "defaults on any failure" store:
// - A file that exists but cannot be read, or is not a JSON object, is never
//   silently replaced: it is moved aside as "config.json.bad-<yyyymmdd-hhmmss>"
//   before the program runs on defaults, and the user is told once. When it
//   cannot be moved aside, nothing is written over it for the rest of the run.
// - A stored key that cannot be opened (another Windows account or computer)
//   reads as "" and the user is told once to enter it again; the value is never
//   logged or shown.
// - A key the system cannot protect is never written in clear: the file keeps
//   the value it held for that key (so a key saved before survives the next
//   start), the new key stays in memory for this run, and the user is told.
// - Every key read or set is registered with the log's secret masking.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

// Which roles ran on a local server at the last application of the settings
// (main-window state kept with the document; both true for new settings).
struct TRoleLocality {
  bool brainIsLocal = true;
  bool grounderIsLocal = true;
};

enum class TSettingsOrigin {
  File,      // the document came from the file
  Missing,   // no file (or an empty one): defaults
  SetAside,  // the file was damaged, moved aside, and defaults used
  Held,      // the file was damaged and could not be moved aside: defaults, no writes
};

struct TSettingsLoad {
  TSettingsOrigin origin = TSettingsOrigin::Missing;
  std::string keptAs;  // the set-aside file (SetAside)
  std::string problem;  // why the file was not used (SetAside, Held)
  std::vector<std::string> unreadableKeys;  // roles ("brain", "grounder") whose key could not be opened
};

// Texts for the user, kept ready for the page (each shown once per run).
std::string DamagedSettingsNote(std::string_view keptFileName);
std::string HeldSettingsNote();
std::string UnreadableKeyNote(std::string_view role);
std::string UnprotectedKeyNote(std::string_view role);

class TSettingsStore {
 public:
  explicit TSettingsStore(std::string path);
  // The program folder + "agent\config.json".
  static std::string DefaultPath();

  const std::string& path() const { return path_; }

  // LoadSettings: replaces the document by the file's content (keys opened,
  // missing top-level keys added from the defaults, an empty "modelsURL" set to
  // the default address), or by the defaults. Writes nothing.
  TSettingsLoad Load();
  // SaveSettings: writes the document with its keys protected. Every writer
  // calls it right after changing a key. Nothing happens without a document.
  Status Save();
  // DefaultSettings: the document becomes a new document, and both roles count
  // as local.
  void Reset();

  bool HasDocument() const { return document_.IsObject(); }
  const Json& Document() const { return document_; }
  // For writers; call Save after a change.
  Json& Document() { return document_; }

  // Sets the value at a dotted path ("brain.apiKey") and saves.
  Status Set(std::string_view path, Json value);

  TRoleLocality& Locality() { return locality_; }

  // The notes for the user that were not handed out yet this run.
  std::vector<std::string> TakeNotes();

  // Replaces ProtectKey, so tests can stand for a system that cannot protect.
  using TKeyProtector = Result<std::string> (*)(std::string_view key);
  void UseKeyProtector(TKeyProtector protect) { protect_ = protect; }

 private:
  void Note(std::string text);
  void SetAside(TSettingsLoad& load, std::string problem);
  void OpenKeys(TSettingsLoad& load);

  std::string path_;
  Json document_;
  TRoleLocality locality_;
  bool holdWrites_ = false;
  TKeyProtector protect_;
  // Role -> the "apiKey" string the file holds (as read or last written).
  std::map<std::string, std::string> storedKeys_;
  std::vector<std::string> pendingNotes_;
  std::set<std::string> toldNotes_;
};
