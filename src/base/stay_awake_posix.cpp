#include "base/stay_awake.h"

// The native build runs tests and tools only: no sleep to hold off.
void SetStayAwake(bool) {}
