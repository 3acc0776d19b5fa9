// The vocabulary of actions the brain may ask for: canonical names, the many
// spellings models use for them, and for each kind what the task loop and the
// guards do around it, in one table. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The canonical name for a name written by the model. The name is reduced to
// its ASCII letters, lower-cased and looked up among the accepted forms
// ("Double-Click" -> "double_click", "read" -> "load"); any other name comes
// back trimmed and lower-cased with its other characters intact ("open_url").
std::string NormalizeActionName(std::string_view name);

// Every action the loop knows, parsed once from its canonical name.
enum class TActionKind : uint8_t {
  kNone,   // no name at all
  kOther,  // a name the loop has no handler for
  kChat, kTalk, kNote, kTask, kIntent, kError,
  kLoad, kCalculate, kSkill, kRemember, kZoom, kMemory, kLoadSkill, kSaveSkill, kWriteFile, kListDir, kListen,
  kReadClipboard, kWriteClipboard, kRun, kGenerate, kWindow,
  kType, kKey, kKeyDown, kKeyUp, kWait,
  kClick, kDoubleClick, kRightClick, kMiddleClick, kLongClick,
  kMouseDown, kMouseMove, kMouseUp, kMouseScroll, kMousePath, kDrag, kDraw,
  kOpenUrl,  // the last: loops over every kind end here
};

// What the loop does around an action, by kind.
enum TActionTrait : uint16_t {
  kSlowAction = 1 << 0,          // a "talk" right after it is moved ahead of it
  kPassiveAction = 1 << 1,       // does not act on the PC
  kScreenAction = 1 << 2,        // the phase "executing" is shown before it
  kVisibleAction = 1 << 3,       // its effect should show on the next picture
  kRepeatChecked = 1 << 4,       // an exact back-to-back repeat is caught by the loop guards
  kInformationAction = 1 << 5,   // runs through the information handlers
  kResultFirst = 1 << 6,         // the rest of the reply waits: the brain must see its result first
  kInputAction = 1 << 7,         // sends input to the PC: the next picture follows the foreground
};

// The kind of a canonical name (as NormalizeActionName gives it).
TActionKind ActionKindOf(std::string_view canonicalName);
// The canonical name of a kind ("" for kNone and kOther).
std::string_view ActionKindName(TActionKind kind);
bool HasTrait(TActionKind kind, TActionTrait trait);
// The same for a canonical name, for the few places that read names back
// from the history.
inline bool NameHasTrait(std::string_view canonicalName, TActionTrait trait) {
  return HasTrait(ActionKindOf(canonicalName), trait);
}

// True when `name` is a member of `group` (searches "|" + name + "|").
bool InActionGroup(std::string_view group, std::string_view name);
