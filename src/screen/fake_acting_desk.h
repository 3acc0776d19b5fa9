// Test support: a desktop made up in memory for the acting rules. It records
// every input event and window change as a line of text ("move 10,20",
// "down left", "key 17 down", "sleep 100", "clipboard abc", "focus 7"), so a
// test reads what a user would have seen happen, in order. Windows are a small
// table the test fills. One thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "screen/acting_desk.h"

class TFakeActingDesk : public TActingDesk {
 public:
  struct Window {
    std::string title;
    std::string className;
    std::string program;
    uint32_t processId = 0;
    bool visible = true;
    bool excludedFromCapture = false;
  };

  std::vector<std::string> events;
  ScreenPoint cursor;
  std::optional<std::string> clipboard;
  bool clipboardRefuses = false;  // another program holds it: setting it fails

  // Probes.
  std::function<bool(int, int)> glyphNear = [](int, int) { return true; };
  std::function<uintptr_t(int, int)> cursorAt = [](int, int) { return kArrow; };
  static constexpr uintptr_t kArrow = 1;
  static constexpr uintptr_t kIBeam = 2;
  double monitorScale = 1;

  // Windows: handle -> window; the map's order is the z-order.
  std::map<TDeskWindow, Window> windows;
  TDeskWindow foreground = 0;
  std::function<TDeskWindow(int, int)> windowAt = [this](int, int) { return foreground; };
  uint32_t ownProcess = 1;
  TDeskWindow ownMainWindow = 0;
  std::map<uint32_t, TProcessProbe> probes;  // default: the process opens
  bool elevated = false;
  bool restartSucceeds = false;
  std::vector<TDeskWindow> refusesFocus;
  std::map<std::string, TDeskWindow> matchable;  // normalised name -> window MatchWindow picks
  std::vector<std::string> launchable;           // names LaunchApp starts
  // Called after each sleep (a test can change the desktop meanwhile).
  std::function<void(int ms)> onSleep;

  // The events without those starting with one of the prefixes.
  std::vector<std::string> EventsWithout(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> kept;
    for (const std::string& e : events) {
      bool drop = false;
      for (const char* p : prefixes) drop = drop || e.rfind(p, 0) == 0;
      if (!drop) kept.push_back(e);
    }
    return kept;
  }
  // The events without pointer moves and the 1 ms pauses between them.
  std::vector<std::string> WithoutMoves() const {
    std::vector<std::string> kept;
    for (const std::string& e : events) {
      if (e.rfind("move ", 0) != 0 && e != "sleep 1") kept.push_back(e);
    }
    return kept;
  }
  std::string Joined(const std::vector<std::string>& list) const {
    std::string text;
    for (const std::string& e : list) text += (text.empty() ? "" : " | ") + e;
    return text;
  }

  ScreenPoint CursorPos() override { return cursor; }
  void MoveMouse(int x, int y) override {
    cursor = {x, y};
    events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void MouseButton(const std::string& button, bool down) override {
    const std::string name = button == "right" || button == "middle" ? button : "left";
    events.push_back((down ? "down " : "up ") + name);
  }
  void Wheel(bool horizontal, int delta) override {
    events.push_back(std::string(horizontal ? "hwheel " : "wheel ") + std::to_string(delta));
  }
  void KeyEvent(uint8_t code, bool up) override {
    if (code == 0) return;
    events.push_back("key " + std::to_string(code) + (up ? " up" : " down"));
  }
  void Sleep(int ms) override {
    events.push_back("sleep " + std::to_string(ms));
    if (onSleep) onSleep(ms);
  }
  std::optional<std::string> ClipboardText() override { return clipboard; }
  bool SetClipboardText(const std::string& text) override {
    if (clipboardRefuses) {
      events.push_back("clipboard refused");
      return false;
    }
    clipboard = text;
    events.push_back("clipboard " + text);
    return true;
  }
  bool GlyphNear(int x, int y) override { return glyphNear(x, y); }
  uintptr_t CursorHandle() override { return cursorAt(cursor.x, cursor.y); }
  uintptr_t StandardCursor(bool ibeam) override { return ibeam ? kIBeam : kArrow; }
  double MonitorScale(int, int) override { return monitorScale; }
  FrameInset WindowFrameInset() override { return {}; }

  TDeskWindow Foreground() override { return foreground; }
  TDeskWindow RootWindowAt(int x, int y) override { return windowAt(x, y); }
  uint32_t ProcessOf(TDeskWindow w) override {
    const Window* window = Find(w);
    return window ? window->processId : 0;
  }
  uint32_t OwnProcess() override { return ownProcess; }
  std::string WindowText(TDeskWindow w) override { return Find(w) ? Find(w)->title : ""; }
  std::string WindowClass(TDeskWindow w) override { return Find(w) ? Find(w)->className : ""; }
  bool ExcludedFromCapture(TDeskWindow w) override { return Find(w) && Find(w)->excludedFromCapture; }
  TProcessProbe ProbeProcess(uint32_t processId) override {
    const auto it = probes.find(processId);
    return it == probes.end() ? TProcessProbe{true, 0} : it->second;
  }
  bool RunningElevated() override { return elevated; }
  bool RestartElevated() override {
    events.push_back("restart elevated");
    return restartSucceeds;
  }
  TDeskWindow OwnMainWindow() override { return ownMainWindow; }
  void CloseOwnMainWindow() override { events.push_back("close main window"); }

  bool WindowExists(TDeskWindow w) override { return Find(w) != nullptr; }
  bool WindowVisible(TDeskWindow w) override { return Find(w) && Find(w)->visible; }
  std::string WindowTitle(TDeskWindow w) override { return Find(w) ? Find(w)->title : ""; }
  bool SameWindow(TDeskWindow a, TDeskWindow b) override {
    if (a == 0 || b == 0) return false;
    if (a == b) return true;
    const Window* wa = Find(a);
    const Window* wb = Find(b);
    return wa && wb && !wa->program.empty() && EqualsIgnoreCase(wa->program, wb->program);
  }
  bool FocusWindow(TDeskWindow w) override {
    if (!Find(w) || w == foreground) return false;
    for (TDeskWindow refused : refusesFocus) {
      if (refused == w) return false;
    }
    foreground = w;
    events.push_back("focus " + std::to_string(w));
    return true;
  }
  bool BringProgramToFront(const std::string& program) override {
    const Window* front = Find(foreground);
    if (front && EqualsIgnoreCase(front->program, program)) return false;
    return FocusWindow(FindWindowByProgram(program));
  }
  TDeskWindow FindWindowByProgram(const std::string& program) override {
    const Window* front = Find(foreground);
    if (front && front->visible && EqualsIgnoreCase(front->program, program)) return foreground;
    for (const auto& [handle, window] : windows) {
      if (window.visible && !window.title.empty() && EqualsIgnoreCase(window.program, program)) return handle;
    }
    return 0;
  }
  std::vector<TDeskWindow> ListAppWindows(uint32_t excluded) override {
    std::vector<TDeskWindow> list;
    for (const auto& [handle, window] : windows) {
      if (window.visible && !window.title.empty() && window.processId != excluded) list.push_back(handle);
    }
    return list;
  }
  std::string ProgramOfWindow(TDeskWindow w) override {
    const Window* window = Find(w);
    return window ? window->program : std::string();
  }
  std::string MatchWindow(const std::string& name, uint32_t excluded) override {
    std::string key;  // lower case, runs of spaces as one, as the real matching normalises
    for (char c : AsciiLower(Trim(name))) {
      if (c != ' ' || key.empty() || key.back() != ' ') key += c;
    }
    const auto it = matchable.find(key);
    const Window* window = it == matchable.end() ? nullptr : Find(it->second);
    if (!window || window->processId == excluded) return {};
    foreground = it->second;
    events.push_back("activate " + std::to_string(it->second));
    return window->program;
  }
  TDeskWindow DesktopWindow() override { return 99; }

  bool LaunchApp(const std::string& name) override {
    for (const std::string& app : launchable) {
      if (EqualsIgnoreCase(app, name)) {
        events.push_back("launch " + name);
        return true;
      }
    }
    return false;
  }
  void ShellOpen(const std::string& target, const std::string& parameters) override {
    events.push_back("shell open " + target + (parameters.empty() ? "" : " " + parameters));
  }

 private:
  const Window* Find(TDeskWindow w) const {
    const auto it = windows.find(w);
    return it == windows.end() ? nullptr : &it->second;
  }
};
