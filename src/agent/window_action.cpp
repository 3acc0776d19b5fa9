#include "agent/window_action.h"

#include "agent/brain_session.h"
#include "agent/describe_screen.h"
#include "agent/stop_waiting.h"
#include "base/text.h"
#include "screen/input_primitives.h"

namespace {

constexpr int kLeavingLifetime = 6;
constexpr const char* kEmDash = "\xE2\x80\x94";

// The part after the last "-" or em dash: "Budget.xlsx - Excel" names Excel.
std::string AfterLastDash(const std::string& name) {
  const size_t hyphen = name.rfind('-');
  const size_t dash = name.rfind(kEmDash);
  size_t cut = std::string::npos;
  size_t width = 0;
  if (hyphen != std::string::npos) {
    cut = hyphen;
    width = 1;
  }
  if (dash != std::string::npos && (cut == std::string::npos || dash > cut)) {
    cut = dash;
    width = 3;
  }
  return cut == std::string::npos ? std::string() : Trim(name.substr(cut + width));
}

// What the window being left showed, kept for a few tasks.
void RememberLeavingScreen(TBrainSession& s, const std::string& name) {
  std::vector<std::string>& visited = s.task.visitedWindows;
  bool known = false;
  for (const std::string& v : visited) known = known || EqualsIgnoreCase(v, name);
  if (!known || s.screen.brainPicture.empty()) {
    if (!known) visited.push_back(name);
    return;
  }
  const std::string description =
      Describe(s.side, s.Prompts(), s.screen.brainPicture,
               "Note what is on this screen that will still matter for: " + s.task.goal);
  if (description.empty()) return;
  s.RemoveData(kLeavingHeader);
  s.AddData(std::string(kLeavingHeader) + "\r\n" + description, kLeavingLifetime);
}

}  // namespace

void HandleWindowAction(TBrainSession& s, TActingDesk& desk, const TActionFields& action) {
  std::string name = Trim(action.value);
  if (name.empty()) name = Trim(action.target);
  if (name.empty()) name = Trim(action.text);
  if (name.empty()) return;
  RememberLeavingScreen(s, name);

  // Our own window first: the program in front may then hand the foreground on.
  if (const TDeskWindow main = desk.OwnMainWindow(); main != 0) desk.FocusWindow(main);
  TScreenState& screen = s.screen;
  const std::atomic<bool>* stop = &StopWaitingFlag();
  if (EqualsIgnoreCase(name, "desktop")) {
    screen.targetProgram.clear();
    screen.windowSwitched = true;
    s.task.currentApp.clear();
    s.task.appLabel.clear();
    s.task.appRules.clear();
    screen.lastForeground = desk.DesktopWindow();
    desk.FocusWindow(screen.lastForeground);
    return;  // "window" ends the reply: the brain looks at the desktop next
  }

  const bool isExe = EndsWithIgnoreCase(name, ".exe");
  screen.targetIsExe = isExe;
  const uint32_t own = desk.OwnProcess();
  std::string program = desk.MatchWindow(name, own);
  if (program.empty()) {
    const std::string tail = AfterLastDash(name);
    if (!tail.empty() && tail != name) program = desk.MatchWindow(tail, own);
  }
  if (!program.empty()) {
    screen.targetProgram = AsciiLower(program);
    screen.targetLost = false;
    screen.windowSwitched = true;
    screen.windowLaunched = false;
    WaitMs(desk, 250, stop);
    s.SetPendingNote(s.Prompts().GetText("Brain", "Window Switched", {"TITLE"}, {name}));
    return;
  }
  screen.targetProgram.clear();
  screen.targetLost = false;
  if (desk.LaunchApp(name)) {
    screen.windowSwitched = false;
    screen.windowLaunched = true;
    WaitMs(desk, 1000, stop);
    s.SetPendingNote(s.Prompts().GetText("Brain", "Window Launched", {"TITLE"}, {name}));
    return;
  }
  PressCombo(desk, "win");
  WaitMs(desk, 500, stop);
  if (!PasteText(desk, name)) {
    // Nothing went into the search box: close the menu rather than leave it in the way.
    PressCombo(desk, "escape");
    s.SetPendingNote("The Start menu search for \"" + name +
                     "\" could not be typed: the clipboard could not be set to the name (another program may be "
                     "holding it). Send the same \"window\" action again.");
    return;
  }
  WaitMs(desk, 800, stop);
  s.SetPendingNote(s.Prompts().GetText("Brain", "Window Searched", {"TITLE"}, {name}));
}
