// The input primitives every screen action is made of: pointer moves that
// glide instead of jumping, button presses, key combinations and sequences,
// keys held down, text pasted through the clipboard, stoppable waits and the
// cursor-shape probe. Portable rules over TActingDesk. Task thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "screen/acting_desk.h"

// The pointer to the screen pixel; the time of the move is remembered (a
// later move the agent did not make is the user's).
void MoveMouse(TActingDesk& desk, int x, int y);
// Milliseconds on the steady clock of the agent's last pointer move, 0 before any.
int64_t LastAgentMouseMoveMs();
// From the cursor's place to (x, y) in round(distance) div 100 steps (1 to
// 40), 1 ms apart. Nothing for a negative coordinate.
void GlideMouse(TActingDesk& desk, int x, int y);
void MouseButton(TActingDesk& desk, const std::string& button, bool down);
// Moves the pointer to (x, y), waits `delayMs` and reads the cursor's handle.
uintptr_t CursorShapeAt(TActingDesk& desk, int x, int y, int delayMs);

// Presses the combination's keys in order, 100 ms, releases them in reverse.
void PressCombo(TActingDesk& desk, const std::string& combo);
// Comma-separated combinations, 500 ms between them ("ctrl+c, ctrl+v").
void PressSequence(TActingDesk& desk, const std::string& sequence);
// Presses (down) or releases (up, in reverse order) the combination's keys only.
void HoldKeys(TActingDesk& desk, const std::string& combo, bool down);
// Types the text by pasting it: the clipboard's text is saved, replaced by the
// text, Ctrl+V pressed, and put back. Any script, any keyboard layout. False,
// with no key pressed, when the clipboard could not be set to the text: Ctrl+V
// would then paste whatever the user had copied (a password, say).
[[nodiscard]] bool PasteText(TActingDesk& desk, const std::string& text);
// Sleeps `ms` in 30 ms slices, ending early once `stop` is set; nothing for 0 or less.
void WaitMs(TActingDesk& desk, int ms, const std::atomic<bool>* stop);

// The absolute mouse coordinates (0..65535 over the virtual screen) of a
// screen pixel, clamped into the screen: SendInput's MOUSEEVENTF_ABSOLUTE
// with MOUSEEVENTF_VIRTUALDESK. (0, 0) for a screen of 1 pixel or less on an
// axis, which is moved with SetCursorPos instead.
struct AbsoluteMouse {
  int32_t dx = 0;
  int32_t dy = 0;
};
AbsoluteMouse ToAbsoluteMouse(const ScreenRect& virtualScreen, int x, int y);
