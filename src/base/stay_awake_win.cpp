#include "base/stay_awake.h"

#include "base/win_include.h"

void SetStayAwake(bool on) {
  // ES_CONTINUOUS keeps the state until this thread changes it again.
  SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}
