// One interface instance per user session: the first start holds a named
// mutex for its whole life; a later start asks it to come forward (a
// broadcast registered message, answered through a named event) and ends, or
// takes over once the first one has gone. Windows build only; main thread.
#pragma once

inline constexpr char kInstanceMutexName[] = "Agent_SingleInstance";
inline constexpr char kAliveEventName[] = "Agent_Alive";
inline constexpr char kActivateMessageName[] = "Agent_Activate";

enum class TInstanceClaim {
  Run,          // this start is the interface instance (the mutex is held until the process ends)
  ExitQuietly,  // another instance showed itself, or never let go: end with exit code 0
};

// Start-up step: `restartElevated` is the mark of the elevated restart, which
// waits for the instance it replaces instead of activating it.
TInstanceClaim ClaimSingleInstance(bool restartElevated);

// The registered "Agent_Activate" message.
unsigned ActivateMessage();
// The running instance's answer to a second start, once it has shown itself.
void SignalAlive();
