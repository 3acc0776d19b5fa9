#include "agent/screen_action.h"

#include <charconv>
#include <optional>

#include "agent/brain_session.h"
#include "agent/command_file_actions.h"
#include "agent/grounder.h"
#include "agent/stop_waiting.h"
#include "base/files.h"
#include "base/text.h"
#include "screen/input_primitives.h"
#include "tools/open_rules.h"
#include "tools/text_path.h"

namespace {

constexpr const char* kAdminReport =
    "Windows will not let me click or type in that window: it runs with administrator rights and I do not. "
    "Nothing was clicked or typed. I can restart with administrator rights (Windows will ask you to confirm) "
    "\xE2\x80\x94 or we can leave it and work elsewhere. Tell me to continue when you have decided.";
constexpr const char* kAdminTitle = "Administrator rights needed";
constexpr const char* kAdminQuestion =
    "The window in front runs as administrator, so the agent cannot click or type in it.\r\n"
    "Restart the agent with administrator rights?";

// The whole text as a whole number, else nothing.
std::optional<int> WholeNumber(const std::string& raw) {
  const std::string text = Trim(raw);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The button a value names: "right", "middle" ("mid"), else left.
std::string ButtonOf(const std::string& value) {
  const std::string lower = AsciiLower(value);
  if (lower.find("right") != std::string::npos) return "right";
  if (lower.find("mid") != std::string::npos) return "middle";
  return "left";
}

class TScreenActionRun {
 public:
  TScreenActionRun(TBrainSession& session, TActingDesk& desk) : s_(session), desk_(desk) {
    guards_.stop = &StopWaitingFlag();
  }

  std::string Run(const std::string& name, const std::string& target, const std::string& text,
                  const std::string& value, int x, int y);

 private:
  std::string Note(const std::string& subject, const std::string& placeholder = {}, const std::string& value = {}) {
    if (placeholder.empty()) return s_.Prompts().GetText("Brain", subject);
    return s_.Prompts().GetText("Brain", subject, {placeholder}, {value});
  }
  std::string NotFound(const std::string& target) {
    return Note(s_.screen.targetLost ? "Target Zoomed Out" : "Target Not Found", "TARGET", target);
  }
  bool Locate(int x, int y, const std::string& target, ScreenPoint& point) {
    return LocateTarget(s_, desk_, x, y, target, point);
  }
  void Prepare(bool activate, bool force) { PrepareTarget(s_, desk_, guards_, activate, force); }
  bool Send(const TAgentAction& action) { return SendAgentAction(desk_, guards_, action); }
  std::string Pointer(const std::string& name, const std::string& target, const std::string& value, int x, int y);
  std::string AfterNotes();
  void OfferRestartElevated();

  TBrainSession& s_;
  TActingDesk& desk_;
  TInputGuards guards_;
};

std::string TScreenActionRun::Run(const std::string& rawName, const std::string& target, const std::string& text,
                                  const std::string& value, int x, int y) {
  const std::string name = AsciiLower(Trim(rawName));
  if (s_.Stopped()) return {};
  TAgentAction action;
  const bool hasTarget = !Trim(target).empty();
  const bool hasPoint = x >= 0 && y >= 0;

  if (name == "type") {
    action.kind = "type";
    action.text = text;
    Prepare(true, true);
    Send(action);
  } else if (name == "key") {
    action.kind = "key";
    action.keys = AsciiLower(Trim(text));
    Prepare(true, true);
    Send(action);
  } else if (name == "wait") {
    WaitMs(desk_, WholeNumber(value).value_or(1000), guards_.stop);
  } else if (name == "key_down") {
    Prepare(true, true);
    if (guards_.intruder != 0) {
      guards_.intruderHit = true;
    } else {
      HoldKeys(desk_, text, true);
    }
  } else if (name == "key_up") {
    Prepare(true, false);
    HoldKeys(desk_, text, false);
  } else if (name == "mouse_up") {
    Prepare(true, false);
    MouseButton(desk_, ButtonOf(value), false);
  } else if (name == "mouse_down" || name == "mouse_move" || name == "mouse_scroll") {
    if (!hasTarget && !hasPoint) return "Nothing was done: \"" + name + "\" needs a target or a point.";
    ScreenPoint p;
    if (!Locate(x, y, target, p)) return NotFound(target);
    Prepare(true, false);
    GlideMouse(desk_, p.x, p.y);
    if (name == "mouse_down") {
      // Never press on this program's own window, nor into the intruder.
      if (CursorOverOwnWindow(desk_)) {
        guards_.ownWindowInFront = true;
      } else if (!IntruderUnderCursor(desk_, guards_)) {
        MouseButton(desk_, ButtonOf(value), true);
      }
    } else if (name == "mouse_scroll") {
      const int n = WholeNumber(text).value_or(1);
      const std::string direction = AsciiLower(Trim(value));
      const char first = direction.empty() ? 'd' : direction[0];
      action.kind = first == 'l' || first == 'r' ? "scroll_h" : "scroll_v";
      action.amount = first == 'u' || first == 'r' ? n : -n;
      Send(action);
    }
  } else if (name == "write_clipboard") {
    // The brain would otherwise go on to paste or report text that never arrived.
    if (!desk_.SetClipboardText(text)) return kClipboardFailedNote;
  } else if (name == "open" || name == "openurl" || name == "open_url") {
    const std::string what = Trim(text).empty() ? Trim(target) : Trim(text);
    if (what.empty()) return "Nothing was opened: put the file, folder or web address in \"text\".";
    // The shell starts programs and scripts as readily as it shows a
    // document: anything but a web address, a document or a folder is a
    // command, and asks as one.
    const bool plain = IsWebAddress(what) || IsDocumentFile(what) ||
                       (!IsRemoteOrDevicePath(what) && FolderExists(ExpandPath(what)));
    if (!plain && !ConfirmRun(s_, "open " + what)) return kRunRefusedNote;
    desk_.ShellOpen(what, "");
  } else if (name == "click" || name == "double_click" || name == "right_click" || name == "middle_click" ||
             name == "long_click") {
    if (std::string note = Pointer(name, target, value, x, y); !note.empty()) return note;
  } else {
    return Note("No Such Action", "ACTION", name);
  }
  return AfterNotes();
}

std::string TScreenActionRun::Pointer(const std::string& name, const std::string& target, const std::string& value,
                                      int x, int y) {
  ScreenPoint p;
  if (!Locate(x, y, target, p)) return NotFound(target);
  if (s_.Stopped()) return {};
  Prepare(true, false);
  if (name == "long_click") {
    GlideMouse(desk_, p.x, p.y);
    desk_.Sleep(60);
    if (CursorOverOwnWindow(desk_)) {
      guards_.ownWindowInFront = true;
    } else if (!IntruderUnderCursor(desk_, guards_)) {
      MouseButton(desk_, "left", true);
      WaitMs(desk_, WholeNumber(value).value_or(800), guards_.stop);
      MouseButton(desk_, "left", false);
    }
    return {};
  }
  guards_.otherWindow = WindowAtPointNote(desk_, p.x, p.y);
  TAgentAction action;
  action.kind = name;
  action.x = p.x;
  action.y = p.y;
  // A click the guards withheld went nowhere: no window "received" it.
  if (!Send(action)) guards_.otherWindow.clear();
  return {};
}

void TScreenActionRun::OfferRestartElevated() {
  if (s_.screen.adminMessageGiven || desk_.RunningElevated()) return;
  s_.screen.adminMessageGiven = true;
  s_.Report("assistant", kAdminReport, true);
  // Always asked, even with "autoConfirm": administrator rights are the user's call.
  const TConfirmAnswer answer =
      s_.Confirm(kAdminTitle, kAdminQuestion, true, "Restart as administrator", "Stay as I am", "");
  if (answer.yes && desk_.RestartElevated()) desk_.CloseOwnMainWindow();
  s_.Stop();
}

std::string TScreenActionRun::AfterNotes() {
  if (!guards_.otherWindow.empty()) return OtherWindowNote(guards_.otherWindow);
  if (guards_.inputBlocked) {
    OfferRestartElevated();
    return Note("Input Blocked");
  }
  if (guards_.ownWindowInFront) return Note("Own Window Front");
  if (guards_.intruderHit) return IntruderNote(desk_.WindowTitle(guards_.intruder));
  if (guards_.pasteFailed) return kPasteFailedNote;
  return {};
}

}  // namespace

std::string OtherWindowNote(const std::string& window) {
  return "Your click went to the screen point you asked for, but the window there is not the one you were looking "
         "at -- \"" +
         window +
         "\" is over that spot, so it received the click and the target did not. Clicking the same place again "
         "cannot work. Bring the window you want to the front with \"window\", or aim somewhere that window does "
         "not cover. If you have ALREADY brought the target to the front and this happened again, the other window "
         "is set to stay on top of everything: nothing you can do will move it, so TELL THE USER which window is in "
         "the way and stop.";
}

std::string IntruderNote(const std::string& title) {
  return "Nothing was sent: \"" + title +
         "\" came to the front while you were deciding -- the user or another program put it there, not you -- and "
         "it kept the front, so your keys or click would have gone into it. Look again before acting; if it is "
         "still in front, bring your window back with \"window\", or tell the user.";
}

std::string ExecuteScreenAction(TBrainSession& session, TActingDesk& desk, const std::string& name,
                                const std::string& target, const std::string& text, const std::string& value, int x,
                                int y) {
  return TScreenActionRun(session, desk).Run(name, target, text, value, x, y);
}

void PrepareTarget(TBrainSession& session, TActingDesk& desk, TInputGuards& guards, bool activate, bool force) {
  session.WaitIfPaused();
  const uint32_t own = desk.OwnProcess();
  const std::string& program = session.screen.targetProgram;
  // This program's own window in front: go back to where the task was.
  if (desk.ProcessOf(desk.Foreground()) == own) {
    const TDeskWindow remembered = session.screen.lastForeground;
    TDeskWindow back = 0;
    if (program.empty() && remembered != 0 && desk.WindowExists(remembered)) {
      back = remembered;
    } else if (const std::vector<TDeskWindow> others = desk.ListAppWindows(own); !others.empty()) {
      back = others.front();
    }
    if (back != 0) desk.FocusWindow(back);
    desk.Sleep(250);
  }
  if (activate && !program.empty() && desk.BringProgramToFront(program)) desk.Sleep(300);
  guards.intruder = 0;
  if (!activate) return;
  const TDeskWindow intended = program.empty() ? session.screen.lastForeground : desk.FindWindowByProgram(program);
  if (intended == 0 || !desk.WindowExists(intended) || !desk.WindowVisible(intended)) return;
  if (desk.SameWindow(desk.Foreground(), intended)) return;
  if (!program.empty() || force) {
    desk.FocusWindow(intended);
    desk.Sleep(250);
  }
  const TDeskWindow front = desk.Foreground();
  if (!desk.SameWindow(front, intended)) guards.intruder = front;
}
