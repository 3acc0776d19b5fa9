// The program's operation set for tasks: what the task loop uses of the
// screen, the input and the windows, wired to the real desktop. The main
// window builds it once, on the main thread, before it makes the session, and
// keeps the settings cell so that a later application of the settings reaches
// the running operations.
//
// Wired: screen capture (every model picture and every close-up through a
// capture job on the main thread), the settle waits, the picture signature,
// input, the "window" action and the information actions of the tools ("load"
// with the search pages "searchURL" names, "run", "write_file", ...), the
// window facts for the screen notes and the intent step, the caption band of
// drawn paths, and keeping the machine awake during a task. Skills, memory
// and usage statistics belong to other parts and are wired by the window. The user's
// language, the identity text and the translations for the user come from
// the session's language state (session_language.h).
#pragma once

#include <memory>
#include <mutex>

#include "agent/agent_ops.h"
#include "agent/session_language.h"
#include "app/settings_apply.h"
#include "screen/acting_desk.h"

// The settings the operations follow.
struct TAppOpsSettings {
  bool screenGrid = false;  // "screenGrid": grid labels on the pictures, and the brain is told so
  bool screenMark = true;   // "screenMark": the mouse cursor drawn into the pictures
  bool windowHide = false;  // "windowHide": this program's windows never count as covering a target
  bool brainZoom = true;    // "brainZoom": a located target is checked on a close-up
  // "grounderSameAsBrain", or no grounder model of its own: the brain's
  // model does the grounding.
  bool grounderIsBrain = true;
  std::string searchURL;  // "searchURL": where the "load" action's web searches go; empty: the engines
};

// What an application of the settings document means for the operations.
TAppOpsSettings AppOpsSettingsFrom(const TAppliedSettings& applied);

// The operations' settings, shared by the window (which stores new values each
// time it applies the settings) and the operations (which read them at every
// brain picture, so a change reaches a running task at its next turn). Any thread.
class TAppOpsSettingsCell {
 public:
  explicit TAppOpsSettingsCell(const TAppOpsSettings& initial = {}) : settings_(initial) {}
  void Set(const TAppOpsSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  TAppOpsSettings Get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }

 private:
  mutable std::mutex mutex_;
  TAppOpsSettings settings_;
};

struct TAppOpsOptions {
  // The settings to follow; null: the defaults, fixed.
  std::shared_ptr<TAppOpsSettingsCell> settings;
  // The desk that input and window management act on; null: the real desktop.
  std::shared_ptr<TActingDesk> desk;
  // The session's language state, which the window keeps to hand it the
  // configured user language; null: one of the operations' own.
  std::shared_ptr<TSessionLanguage> language;
};

// The program's title and second name for the identity text; the account and
// the detection service are the system's.
TLanguageFacts AppLanguageFacts();

// The operation set over the real desktop (Windows build). Main thread,
// before the session is made; the session keeps the result.
TAgentOps BuildAppOps(const TAppOpsOptions& options);
