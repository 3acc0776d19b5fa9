#include "agent/action_names.h"

#include "base/text.h"

namespace {

using K = TActionKind;

constexpr uint16_t kSlow = kSlowAction;
constexpr uint16_t kPassive = kPassiveAction;
constexpr uint16_t kScreen = kScreenAction;
constexpr uint16_t kVisible = kVisibleAction;
constexpr uint16_t kRepeat = kRepeatChecked;
constexpr uint16_t kInfo = kInformationAction;
constexpr uint16_t kFirst = kResultFirst;
constexpr uint16_t kInput = kInputAction;

struct KindRow {
  TActionKind kind;
  const char* canonical;
  // Accepted forms after reduction to lower-case ASCII letters, "|"-delimited;
  // empty for names taken only as they are.
  std::string_view forms;
  uint16_t traits;
};

// Forms are looked up in this order; the first row listing a form wins.
constexpr KindRow kKindRows[] = {
    {K::kChat, "chat", "|chat|conversation|", kPassive | kRepeat},
    {K::kTalk, "talk", "|talk|", kPassive},
    {K::kNote, "note", "|note|", kPassive},
    {K::kTask, "task", "|task|", 0},
    {K::kLoad, "load",
     "|load|fetchurl|fetch|getfile|geturl|loadfile|loadurl|read|openfile|open|readweb|readurl|"
     "readpage|readfile|readcontent|search|url|web|",
     kSlow | kRepeat | kInfo | kFirst},
    {K::kCalculate, "calculate", "|calculate|calculator|expression|", kSlow | kRepeat | kInfo | kFirst},
    {K::kSkill, "skill", "|category|categories|categorylist|listskill|skill|skills|skilllist|",
     kSlow | kRepeat | kInfo | kFirst},
    {K::kRemember, "remember", "|screen|remember|rememberscreen|see|seescreen|", kRepeat},
    {K::kZoom, "zoom", "|closeup|magnify|lookcloser|look|zoom|zoomscreen|zoomin|", kSlow | kPassive | kInfo | kFirst},
    {K::kMemory, "memory", "|memory|recall|remind|", kSlow | kRepeat | kInfo | kFirst},
    {K::kLoadSkill, "load_skill", "|loadskill|readskill|", 0},
    {K::kSaveSkill, "save_skill", "|learnskill|rememberskill|saveskill|writeskill|", 0},
    {K::kWriteFile, "write_file", "|savefile|writefile|", kRepeat | kInfo},
    {K::kListDir, "list_dir", "|dir|listdir|listfiles|ls|", 0},
    {K::kListen, "listen", "|hear|listen|listento|", kSlow | kRepeat | kInfo | kFirst},
    {K::kReadClipboard, "read_clipboard", "|clipboard|getclipboard|readclipboard|", kSlow | kRepeat | kInfo | kFirst},
    {K::kWriteClipboard, "write_clipboard", "|copyclipboard|copyclip|copy|copytoclipboard|writeclipboard|", 0},
    {K::kRun, "run", "|bash|command|cmd|exec|powershell|run|shell|zsh|", kSlow | kRepeat | kInfo | kFirst | kInput},
    {K::kWindow, "window", "|activatewindow|activate|switchwindow|switch|window|",
     kSlow | kScreen | kVisible | kInfo | kFirst | kInput},
    {K::kType, "type", "|type|write|", kScreen | kVisible | kInput},
    // "keyborad" is a misspelling models really produce.
    {K::kKey, "key", "|key|hotkey|keyborad|keypress|keystroke|shortcut|", kScreen | kRepeat | kInput},
    {K::kWait, "wait", "|delay|wait|", kSlow},
    {K::kKeyDown, "key_down", "|keydown|", kScreen | kInput},
    {K::kKeyUp, "key_up", "|keyup|", kScreen | kInput},
    {K::kMouseDown, "mouse_down", "|mousedown|", kScreen | kInput},
    {K::kMouseMove, "mouse_move", "|mousemove|", kScreen | kInput},
    {K::kMouseUp, "mouse_up", "|mouseup|", kScreen | kInput},
    {K::kMouseScroll, "mouse_scroll", "|mousescroll|mousewheel|scroll|wheel|", kScreen | kVisible | kInput},
    {K::kMousePath, "mouse_path", "|mousepath|", kScreen | kVisible | kInput},
    {K::kClick, "click", "|click|leftclick|left|singleclick|tap|", kScreen | kVisible | kInput},
    {K::kDoubleClick, "double_click", "|dblclick|doubleclick|double|doubleleftclick|doubletap|",
     kScreen | kVisible | kInput},
    {K::kRightClick, "right_click", "|rightclick|right|rightsingle|", kScreen | kVisible | kInput},
    {K::kMiddleClick, "middle_click", "|middleclick|middle|middlesingle|", kScreen | kVisible | kInput},
    {K::kLongClick, "long_click", "|hold|longclick|press|", kScreen | kVisible | kInput},
    {K::kDrag, "drag", "|drag|", kInput},
    {K::kDraw, "draw", "|draw|", kInput},
    // Taken only as written.
    {K::kIntent, "intent", "", kPassive},
    {K::kError, "error", "", 0},
    {K::kGenerate, "generate", "", kSlow | kRepeat | kInfo | kFirst},
    {K::kOpenUrl, "open_url", "", kInput},
};

const KindRow* RowOf(TActionKind kind) {
  for (const KindRow& row : kKindRows) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace

bool InActionGroup(std::string_view group, std::string_view name) {
  if (name.empty()) return false;
  std::string needle;
  needle.reserve(name.size() + 2);
  needle += '|';
  needle += name;
  needle += '|';
  return group.find(needle) != std::string_view::npos;
}

std::string NormalizeActionName(std::string_view name) {
  std::string letters;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      letters += static_cast<char>(c - 'A' + 'a');
    } else if (c >= 'a' && c <= 'z') {
      letters += c;
    }
  }
  for (const KindRow& row : kKindRows) {
    if (InActionGroup(row.forms, letters)) return row.canonical;
  }
  return AsciiLower(Trim(name));
}

TActionKind ActionKindOf(std::string_view canonicalName) {
  if (canonicalName.empty()) return TActionKind::kNone;
  for (const KindRow& row : kKindRows) {
    if (canonicalName == row.canonical) return row.kind;
  }
  return TActionKind::kOther;
}

std::string_view ActionKindName(TActionKind kind) {
  const KindRow* row = RowOf(kind);
  return row ? row->canonical : "";
}

bool HasTrait(TActionKind kind, TActionTrait trait) {
  const KindRow* row = RowOf(kind);
  return row && (row->traits & trait) != 0;
}
