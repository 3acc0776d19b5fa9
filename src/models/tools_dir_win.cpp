#include "models/tools_dir.h"

#include "base/win_include.h"

// IsWow64Process2 reports the machine's own processor even to an x64 program
// running emulated on ARM64, where GetNativeSystemInfo would say x64.
bool NativeMachineIsArm64() {
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto isWow64Process2 =
      kernel ? reinterpret_cast<IsWow64Process2Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")))
             : nullptr;
  if (!isWow64Process2) return false;
  USHORT processMachine = 0;
  USHORT nativeMachine = 0;
  if (!isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) return false;
  return nativeMachine == IMAGE_FILE_MACHINE_ARM64;
}
