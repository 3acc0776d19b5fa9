#include "screen/input_primitives.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/text.h"
#include "screen/key_names.h"

namespace {

std::atomic<int64_t> lastMoveMs{0};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void MoveMouse(TActingDesk& desk, int x, int y) {
  desk.MoveMouse(x, y);
  lastMoveMs = SteadyMs();
}

int64_t LastAgentMouseMoveMs() { return lastMoveMs.load(); }

void GlideMouse(TActingDesk& desk, int x, int y) {
  if (x < 0 || y < 0) return;
  const ScreenPoint from = desk.CursorPos();
  const double distance = std::hypot(double(x) - from.x, double(y) - from.y);
  const int steps = std::clamp(RoundToInt(distance) / 100, 1, 40);
  for (int i = 1; i <= steps; ++i) {
    MoveMouse(desk, from.x + i * (x - from.x) / steps, from.y + i * (y - from.y) / steps);
    desk.Sleep(1);
  }
}

void MouseButton(TActingDesk& desk, const std::string& button, bool down) { desk.MouseButton(button, down); }

uintptr_t CursorShapeAt(TActingDesk& desk, int x, int y, int delayMs) {
  MoveMouse(desk, x, y);
  desk.Sleep(delayMs);
  return desk.CursorHandle();
}

void PressCombo(TActingDesk& desk, const std::string& combo) {
  const std::vector<uint8_t> codes = ParseKeyCombo(combo);
  for (uint8_t code : codes) {
    if (code != 0) desk.KeyEvent(code, false);
  }
  desk.Sleep(100);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    if (*it != 0) desk.KeyEvent(*it, true);
  }
}

void PressSequence(TActingDesk& desk, const std::string& sequence) {
  size_t from = 0;
  bool first = true;
  while (from <= sequence.size()) {
    size_t comma = sequence.find(',', from);
    if (comma == std::string::npos) comma = sequence.size();
    if (!first) desk.Sleep(500);
    PressCombo(desk, sequence.substr(from, comma - from));
    first = false;
    from = comma + 1;
  }
}

void HoldKeys(TActingDesk& desk, const std::string& combo, bool down) {
  const std::vector<uint8_t> codes = ParseKeyCombo(combo);
  if (down) {
    for (uint8_t code : codes) {
      if (code != 0) desk.KeyEvent(code, false);
    }
    return;
  }
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    if (*it != 0) desk.KeyEvent(*it, true);
  }
}

bool PasteText(TActingDesk& desk, const std::string& text) {
  constexpr uint8_t kCtrl = 17;
  constexpr uint8_t kV = 'V';
  const std::optional<std::string> saved = desk.ClipboardText();
  if (!desk.SetClipboardText(text)) return false;
  desk.Sleep(70);
  desk.KeyEvent(kCtrl, false);
  desk.KeyEvent(kV, false);
  desk.Sleep(30);
  desk.KeyEvent(kV, true);
  desk.KeyEvent(kCtrl, true);
  desk.Sleep(150);
  // Only text is put back: a clipboard that held a picture is not emptied for it.
  if (saved) desk.SetClipboardText(*saved);
  return true;
}

void WaitMs(TActingDesk& desk, int ms, const std::atomic<bool>* stop) {
  constexpr int kSlice = 30;
  for (int left = ms; left > 0; left -= kSlice) {
    if (stop && stop->load()) return;
    desk.Sleep(std::min(left, kSlice));
  }
}

AbsoluteMouse ToAbsoluteMouse(const ScreenRect& screen, int x, int y) {
  if (screen.width <= 1 || screen.height <= 1) return {};
  const int cx = std::clamp(x, screen.left, screen.left + screen.width - 1);
  const int cy = std::clamp(y, screen.top, screen.top + screen.height - 1);
  AbsoluteMouse at;
  at.dx = RoundToInt((cx - screen.left) * 65535.0 / (screen.width - 1));
  at.dy = RoundToInt((cy - screen.top) * 65535.0 / (screen.height - 1));
  return at;
}
