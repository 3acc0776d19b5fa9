#include "screen/agent_action.h"

#include <string_view>

#include "base/process.h"
#include "base/text.h"
#include "screen/input_primitives.h"

namespace {

constexpr std::string_view kGuardedKinds =
    "|click|double_click|right_click|middle_click|key|key_down|key_up|mouse_move|mouse_down|mouse_up|type|"
    "scroll_v|scroll_h|";
constexpr std::string_view kClickKinds = "|click|double_click|right_click|middle_click|";

bool InGroup(std::string_view group, const std::string& kind) {
  return !kind.empty() && group.find("|" + kind + "|") != std::string_view::npos;
}

}  // namespace

bool ForegroundElevated(TActingDesk& desk, TDeskWindow window, TInputGuards& guards) {
  if (window == 0) {
    guards.elevationProbe = "no window";
    return false;
  }
  const uint32_t pid = desk.ProcessOf(window);
  if (pid == 0) {
    guards.elevationProbe = "no pid";
    return false;
  }
  if (pid == desk.OwnProcess()) {
    guards.elevationProbe = "our own window";
    return false;
  }
  const TProcessProbe probe = desk.ProbeProcess(pid);
  if (probe.opened) {
    guards.elevationProbe = "queryable -> same level";
    return false;
  }
  const bool blocked = probe.error == kErrorAccessDenied;
  guards.elevationProbe =
      "OpenProcess denied err=" + std::to_string(probe.error) + " -> blocked=" + std::to_string(blocked ? 1 : 0);
  return blocked;
}

std::string WindowAtPointNote(TActingDesk& desk, int x, int y) {
  const TDeskWindow root = desk.RootWindowAt(x, y);
  if (root == 0) return {};
  const TDeskWindow front = desk.Foreground();
  if (root == front) return {};
  const uint32_t rootPid = desk.ProcessOf(root);
  if (rootPid != 0 && rootPid == desk.ProcessOf(front)) return {};
  std::string name = Trim(desk.WindowText(root));
  if (name.empty()) name = Trim(desk.WindowClass(root));
  if (name.empty()) name = "another window";
  if (desk.ExcludedFromCapture(root)) {
    name += " (hidden from screenshots, so it is not in the picture you were given)";
  }
  return name;
}

bool CursorOverOwnWindow(TActingDesk& desk) {
  const ScreenPoint at = desk.CursorPos();
  const TDeskWindow window = desk.RootWindowAt(at.x, at.y);
  return window != 0 && desk.ProcessOf(window) == desk.OwnProcess();
}

bool IntruderUnderCursor(TActingDesk& desk, TInputGuards& guards) {
  if (guards.intruder == 0) return false;
  const ScreenPoint at = desk.CursorPos();
  const TDeskWindow window = desk.RootWindowAt(at.x, at.y);
  if (!desk.SameWindow(window, guards.intruder)) return false;
  guards.intruderHit = true;
  return true;
}

bool SendAgentAction(TActingDesk& desk, TInputGuards& guards, const TAgentAction& action) {
  const std::string& kind = action.kind;
  if (InGroup(kGuardedKinds, kind)) {
    if (ForegroundElevated(desk, desk.Foreground(), guards)) guards.inputBlocked = true;
    if (guards.elevationProbe == "our own window") {
      guards.ownWindowInFront = true;
      return false;
    }
    if (guards.intruder != 0 && (kind == "type" || kind == "key" || kind == "key_down")) {
      guards.intruderHit = true;
      return false;
    }
  }
  // The pointer is on its way; whatever it rests on now decides.
  const auto pointerGuards = [&] {
    if (CursorOverOwnWindow(desk)) {
      guards.ownWindowInFront = true;
      return false;
    }
    return !IntruderUnderCursor(desk, guards);
  };
  if (InGroup(kClickKinds, kind)) {
    GlideMouse(desk, action.x, action.y);
    desk.Sleep(80);
    if (!pointerGuards()) return false;
    const std::string button = kind == "right_click" ? "right" : kind == "middle_click" ? "middle" : "left";
    MouseButton(desk, button, true);
    desk.Sleep(35);
    MouseButton(desk, button, false);
    if (kind == "double_click") {
      desk.Sleep(90);
      MouseButton(desk, "left", true);
      desk.Sleep(35);
      MouseButton(desk, "left", false);
    }
  } else if (kind == "mouse_move") {
    GlideMouse(desk, action.x, action.y);
  } else if (kind == "mouse_down") {
    if (!pointerGuards()) return false;
    MouseButton(desk, action.button, true);
  } else if (kind == "mouse_up") {
    MouseButton(desk, action.button, false);
  } else if (kind == "type") {
    if (!PasteText(desk, action.text)) {
      guards.pasteFailed = true;
      return false;
    }
  } else if (kind == "key") {
    PressSequence(desk, action.keys);
  } else if (kind == "key_down" || kind == "key_up") {
    HoldKeys(desk, action.keys, kind == "key_down");
  } else if (kind == "scroll_v" || kind == "scroll_h") {
    // The wheel turns whatever window is under the pointer.
    if (!pointerGuards()) return false;
    desk.Wheel(kind == "scroll_h", action.amount * 120);
  } else if (kind == "wait") {
    WaitMs(desk, action.amount < 1 ? 1000 : action.amount, guards.stop);
  }
  return true;
}

std::string ElevatedRestartParameters(const std::vector<std::string>& arguments) {
  std::string parameters;
  for (const std::string& argument : arguments) {
    if (argument == "--restart-elevated") continue;
    // The standard quoting rules, always in quotes: a trailing backslash or an
    // inner quote cannot run into the next argument.
    std::string quoted = QuoteWindowsArgument(argument);
    if (quoted.empty() || quoted.front() != '"') quoted = "\"" + quoted + "\"";
    parameters += quoted + " ";
  }
  return parameters + "\"--restart-elevated\"";
}
