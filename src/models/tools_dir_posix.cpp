#include "models/tools_dir.h"

// The native build runs the portable core and its tests on x64 Linux; the
// Windows helper folders are chosen for x64 there.
bool NativeMachineIsArm64() { return false; }
