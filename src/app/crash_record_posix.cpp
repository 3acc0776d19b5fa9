#include "app/crash_record.h"

// The native build has no program window to guard: its faults end the test
// process with their signal, which the test runner reports.
void InstallSystemCrashHook() {}
