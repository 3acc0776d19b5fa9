// TActingDesk: what acting on the desktop needs from the system — mouse,
// keyboard and clipboard, the probes behind the input guards and the
// grounder's checks (ink near a point, the cursor's shape, the monitor's
// scale), other programs' windows, elevation, and launching programs.
// The rules on top (the input primitives, the guards, the screen actions, the
// grounder, the "window" action) are portable code over this seam: the
// Windows build passes the desktop (NewWindowsActingDesk), native tests a
// recording fake. Task thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/bgra_frame.h"
#include "screen/vision_geometry.h"

// A window as the portable code sees it: the HWND's value, 0 for none.
using TDeskWindow = uintptr_t;

// What opening a process for query information gave.
struct TProcessProbe {
  bool opened = false;  // OpenProcess (PROCESS_QUERY_INFORMATION) succeeded
  uint32_t error = 0;   // GetLastError when it did not
};
inline constexpr uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED

class TActingDesk {
 public:
  virtual ~TActingDesk() = default;

  // --- Mouse and keyboard (SendInput, with the older calls as fallback) ---
  virtual ScreenPoint CursorPos() = 0;
  // Moves the pointer to the screen pixel, clamped into the virtual screen.
  virtual void MoveMouse(int x, int y) = 0;
  // "right", "middle", anything else is the left button.
  virtual void MouseButton(const std::string& button, bool down) = 0;
  // One wheel event of `delta` (120 per notch); horizontal: positive tilts right.
  virtual void Wheel(bool horizontal, int delta) = 0;
  // One key event for a virtual-key code (0 is skipped).
  virtual void KeyEvent(uint8_t code, bool up) = 0;
  virtual void Sleep(int ms) = 0;

  // --- Clipboard ---
  // The clipboard's text; nothing when it holds none or cannot be opened.
  virtual std::optional<std::string> ClipboardText() = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;

  // --- Probes of the screen ---
  // Anything drawn within a character's size of the point (unreadable counts as ink).
  virtual bool GlyphNear(int x, int y) = 0;
  // The cursor handle now shown (GetCursorInfo); 0 when unknown.
  virtual uintptr_t CursorHandle() = 0;
  // The system's standard arrow, or with `ibeam` the text cursor.
  virtual uintptr_t StandardCursor(bool ibeam) = 0;
  // Effective DPI of the monitor nearest the point / 96; 1 when unknown.
  virtual double MonitorScale(int x, int y) = 0;
  // How far inside a window's frame an over-range answer is kept.
  virtual FrameInset WindowFrameInset() = 0;

  // --- Windows ---
  virtual TDeskWindow Foreground() = 0;
  // The top-level window at the point (WindowFromPoint, then GA_ROOT).
  virtual TDeskWindow RootWindowAt(int x, int y) = 0;
  virtual uint32_t ProcessOf(TDeskWindow window) = 0;  // 0 when unknown
  virtual uint32_t OwnProcess() = 0;
  // The raw caption and class name (up to 255 characters); "" when unknown.
  virtual std::string WindowText(TDeskWindow window) = 0;
  virtual std::string WindowClass(TDeskWindow window) = 0;
  // The window is excluded from screen captures (display affinity 17).
  virtual bool ExcludedFromCapture(TDeskWindow window) = 0;
  virtual TProcessProbe ProbeProcess(uint32_t processId) = 0;
  virtual bool RunningElevated() = 0;
  // Starts this program again with administrator rights (Windows asks).
  virtual bool RestartElevated() = 0;
  // The program's main window, 0 when there is none; closing it ends the program.
  virtual TDeskWindow OwnMainWindow() = 0;
  virtual void CloseOwnMainWindow() = 0;

  // Window management of other programs (programs by lower-case file name).
  virtual bool WindowExists(TDeskWindow window) = 0;
  virtual bool WindowVisible(TDeskWindow window) = 0;
  virtual std::string WindowTitle(TDeskWindow window) = 0;  // up to 127 characters, trimmed
  virtual bool SameWindow(TDeskWindow a, TDeskWindow b) = 0;
  virtual bool FocusWindow(TDeskWindow window) = 0;  // true when this call brought it forward
  virtual bool BringProgramToFront(const std::string& program) = 0;
  virtual TDeskWindow FindWindowByProgram(const std::string& program) = 0;
  virtual std::vector<TDeskWindow> ListAppWindows(uint32_t excludedProcessId) = 0;
  // The file name of the window's program ("notepad.exe"); "" when unknown.
  virtual std::string ProgramOfWindow(TDeskWindow window) = 0;
  // The program of the window the name picks (activated), "" when none matches.
  virtual std::string MatchWindow(const std::string& name, uint32_t excludedProcessId) = 0;
  virtual TDeskWindow DesktopWindow() = 0;

  // --- Programs ---
  virtual bool LaunchApp(const std::string& name) = 0;
  // Opens a document, folder or address through the shell; returns at once.
  virtual void ShellOpen(const std::string& target, const std::string& parameters) = 0;
};

// The real desktop (Windows build only): SendInput with the older calls as the
// fallback, the clipboard, GDI probes, and the window and launching operations.
std::unique_ptr<TActingDesk> NewWindowsActingDesk();
