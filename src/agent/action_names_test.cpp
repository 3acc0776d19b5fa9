#include "agent/action_names.h"

#include <gtest/gtest.h>

#include "agent/narration_order.h"

namespace {

struct NameCase {
  const char* written;
  const char* canonical;
};

// Every accepted form of every canonical name, as the alias table lists them.
constexpr NameCase kEveryForm[] = {
    {"chat", "chat"}, {"conversation", "chat"}, {"talk", "talk"}, {"note", "note"}, {"task", "task"},
    {"load", "load"}, {"fetchurl", "load"}, {"fetch", "load"}, {"getfile", "load"}, {"geturl", "load"},
    {"loadfile", "load"}, {"loadurl", "load"}, {"read", "load"}, {"openfile", "load"}, {"open", "load"},
    {"readweb", "load"}, {"readurl", "load"}, {"readpage", "load"}, {"readfile", "load"},
    {"readcontent", "load"}, {"search", "load"}, {"url", "load"}, {"web", "load"},
    {"calculate", "calculate"}, {"calculator", "calculate"}, {"expression", "calculate"},
    {"category", "skill"}, {"categories", "skill"}, {"categorylist", "skill"}, {"listskill", "skill"},
    {"skill", "skill"}, {"skills", "skill"}, {"skilllist", "skill"},
    {"screen", "remember"}, {"remember", "remember"}, {"rememberscreen", "remember"}, {"see", "remember"},
    {"seescreen", "remember"},
    {"closeup", "zoom"}, {"magnify", "zoom"}, {"lookcloser", "zoom"}, {"look", "zoom"}, {"zoom", "zoom"},
    {"zoomscreen", "zoom"}, {"zoomin", "zoom"},
    {"memory", "memory"}, {"recall", "memory"}, {"remind", "memory"},
    {"loadskill", "load_skill"}, {"readskill", "load_skill"},
    {"learnskill", "save_skill"}, {"rememberskill", "save_skill"}, {"saveskill", "save_skill"},
    {"writeskill", "save_skill"},
    {"savefile", "write_file"}, {"writefile", "write_file"},
    {"dir", "list_dir"}, {"listdir", "list_dir"}, {"listfiles", "list_dir"}, {"ls", "list_dir"},
    {"hear", "listen"}, {"listen", "listen"}, {"listento", "listen"},
    {"clipboard", "read_clipboard"}, {"getclipboard", "read_clipboard"}, {"readclipboard", "read_clipboard"},
    {"copyclipboard", "write_clipboard"}, {"copyclip", "write_clipboard"}, {"copy", "write_clipboard"},
    {"copytoclipboard", "write_clipboard"}, {"writeclipboard", "write_clipboard"},
    {"bash", "run"}, {"command", "run"}, {"cmd", "run"}, {"exec", "run"}, {"powershell", "run"},
    {"run", "run"}, {"shell", "run"}, {"zsh", "run"},
    {"activatewindow", "window"}, {"activate", "window"}, {"switchwindow", "window"}, {"switch", "window"},
    {"window", "window"},
    {"type", "type"}, {"write", "type"},
    {"key", "key"}, {"hotkey", "key"}, {"keyborad", "key"}, {"keypress", "key"}, {"keystroke", "key"},
    {"shortcut", "key"},
    {"delay", "wait"}, {"wait", "wait"},
    {"keydown", "key_down"}, {"keyup", "key_up"}, {"mousedown", "mouse_down"}, {"mousemove", "mouse_move"},
    {"mouseup", "mouse_up"},
    {"mousescroll", "mouse_scroll"}, {"mousewheel", "mouse_scroll"}, {"scroll", "mouse_scroll"},
    {"wheel", "mouse_scroll"},
    {"mousepath", "mouse_path"},
    {"click", "click"}, {"leftclick", "click"}, {"left", "click"}, {"singleclick", "click"}, {"tap", "click"},
    {"dblclick", "double_click"}, {"doubleclick", "double_click"}, {"double", "double_click"},
    {"doubleleftclick", "double_click"}, {"doubletap", "double_click"},
    {"rightclick", "right_click"}, {"right", "right_click"}, {"rightsingle", "right_click"},
    {"middleclick", "middle_click"}, {"middle", "middle_click"}, {"middlesingle", "middle_click"},
    {"hold", "long_click"}, {"longclick", "long_click"}, {"press", "long_click"},
    {"drag", "drag"}, {"draw", "draw"},
};

TEST(NormalizeActionName, EveryAcceptedFormMapsToItsCanonicalName) {
  for (const NameCase& c : kEveryForm) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(NormalizeActionName(c.written), c.canonical);
  }
}

TEST(NormalizeActionName, ReducesToLettersBeforeLookingUp) {
  const NameCase cases[] = {
      {"Double-Click", "double_click"},
      {"write_file", "write_file"},  // reduces to writefile, which maps back
      {"READ", "load"},
      {" mouse scroll ", "mouse_scroll"},
      {"key_down", "key_down"},
      {"read_clipboard", "read_clipboard"},
      {"Left-Click2", "click"},
      {"\"type\"", "type"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(NormalizeActionName(c.written), c.canonical);
  }
}

TEST(NormalizeActionName, OtherNamesPassThroughTrimmedAndLowerCased) {
  const NameCase cases[] = {
      {"generate", "generate"}, {"intent", "intent"}, {"open_url", "open_url"}, {"error", "error"},
      {"  Generate ", "generate"}, {"Open_URL", "open_url"}, {"", ""}, {"Ünknown-Thing", "Ünknown-thing"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(NormalizeActionName(c.written), c.canonical);
  }
}

TEST(ActionKinds, EveryCanonicalNameIsOneKindAndOnlyWholeNamesCount) {
  for (const NameCase& c : kEveryForm) {
    SCOPED_TRACE(c.canonical);
    const TActionKind kind = ActionKindOf(c.canonical);
    EXPECT_NE(kind, TActionKind::kOther);
    EXPECT_EQ(ActionKindName(kind), c.canonical);
  }
  for (const char* name : {"generate", "intent", "open_url", "error"}) {
    EXPECT_EQ(ActionKindName(ActionKindOf(name)), name);
  }
  EXPECT_EQ(ActionKindOf(""), TActionKind::kNone);
  for (const char* name : {"ru", "run|wait", "Run", "scroll", "open_urls"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ActionKindOf(name), TActionKind::kOther);
    EXPECT_FALSE(NameHasTrait(name, kSlowAction));
  }
  EXPECT_TRUE(NameHasTrait("run", kSlowAction));
  EXPECT_TRUE(NameHasTrait("intent", kPassiveAction));
  EXPECT_TRUE(NameHasTrait("window", kScreenAction));
  EXPECT_FALSE(NameHasTrait("open_url", kScreenAction));
  EXPECT_TRUE(NameHasTrait("mouse_path", kVisibleAction));
  EXPECT_FALSE(NameHasTrait("key", kVisibleAction));
  EXPECT_TRUE(NameHasTrait("write_file", kRepeatChecked));
  EXPECT_FALSE(NameHasTrait("click", kRepeatChecked));
}

std::string Names(const Json& actions) {
  std::string out;
  for (const Json& action : actions.GetItems()) {
    if (!out.empty()) out += ',';
    out += action["action"].AsString();
  }
  return out;
}

Json ActionsNamed(const std::string& names) {
  Json actions = Json::MakeArray();
  size_t start = 0;
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    Json action;
    action["action"] = names.substr(start, comma - start);
    actions.Push(std::move(action));
    start = comma + 1;
  }
  return actions;
}

TEST(ReorderNarration, MovesATalkAheadOfTheSlowActionBeforeIt) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"generate,talk", "talk,generate"},
      {"note,load,talk", "note,talk,load"},
      {"run,talk,talk", "talk,talk,run"},
      {"Fetch-URL,talk", "talk,Fetch-URL"},  // names are normalised before the test
      {"generate,chat", "generate,chat"},
      {"click,talk", "click,talk"},
      {"generate,note,talk", "generate,note,talk"},
      {"talk", "talk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    Json actions = ActionsNamed(c.before);
    ReorderNarration(actions);
    EXPECT_EQ(Names(actions), c.after);
  }
  Json empty = Json::MakeArray();
  ReorderNarration(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
