#include "app/single_instance.h"

#include "base/log.h"
#include "base/win_include.h"

namespace {

constexpr DWORD kAliveWaitMs = 2000;
constexpr DWORD kElevatedWaitMs = 8000;
constexpr DWORD kClosingWaitMs = 15000;
constexpr DWORD kRetryMs = 200;

// Kept open for the whole run: the named mutex exists as long as a handle does.
HANDLE g_mutex = nullptr;

// Creates the mutex; true when no other instance holds it (or it cannot be
// made at all, which counts as no other instance).
bool CreateInstanceMutex() {
  g_mutex = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
  if (!g_mutex) return true;
  return GetLastError() != ERROR_ALREADY_EXISTS;
}

// Waits for the other instance to let go: close our handle (ours alone keeps
// the object alive), sleep, try again, until obtained or `ms` have passed.
bool WaitForMutex(DWORD ms) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (g_mutex) CloseHandle(g_mutex);
    g_mutex = nullptr;
    Sleep(kRetryMs);
    if (CreateInstanceMutex()) return true;
    if (GetTickCount64() - start >= ms) return false;
  }
}

}  // namespace

unsigned ActivateMessage() {
  static const UINT message = RegisterWindowMessageA(kActivateMessageName);
  return message;
}

TInstanceClaim ClaimSingleInstance(bool restartElevated) {
  if (CreateInstanceMutex()) return TInstanceClaim::Run;
  if (restartElevated) {
    // The instance being replaced is on its way out.
    if (!WaitForMutex(kElevatedWaitMs)) LogWarning("The previous instance did not end within 8 s; starting anyway");
    return TInstanceClaim::Run;
  }
  HANDLE alive = CreateEventA(nullptr, FALSE, FALSE, kAliveEventName);
  // The running instance may take the foreground from us when it shows itself.
  AllowSetForegroundWindow(ASFW_ANY);
  PostMessageW(HWND_BROADCAST, ActivateMessage(), 0, 0);
  const bool answered = alive && WaitForSingleObject(alive, kAliveWaitMs) == WAIT_OBJECT_0;
  if (alive) CloseHandle(alive);
  if (answered) return TInstanceClaim::ExitQuietly;
  // No answer: the running instance may be closing. Take over once it has.
  return WaitForMutex(kClosingWaitMs) ? TInstanceClaim::Run : TInstanceClaim::ExitQuietly;
}

void SignalAlive() {
  HANDLE alive = OpenEventA(EVENT_MODIFY_STATE, FALSE, kAliveEventName);
  if (!alive) return;
  SetEvent(alive);
  CloseHandle(alive);
}
