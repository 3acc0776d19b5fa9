#include "app/crash_record.h"

#include "base/usage_record.h"
#include "base/win_include.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// Runs when no handler took the fault: the record gets its name, then the
// filter that was there before (or the system's error reporting) decides.
LONG WINAPI RecordUnhandledException(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0;
  UsageCrash(SystemExceptionName(code));
  if (previousFilter) return previousFilter(pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InstallSystemCrashHook() {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(RecordUnhandledException);
  if (previous != RecordUnhandledException) previousFilter = previous;
}
