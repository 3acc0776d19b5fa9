#include "app/machine_description.h"
#include "base/win_include.h"

namespace {

// IsWow64Process2 (Windows 10 1709 and later) tells the machine's own
// architecture even to an emulated process; looked up, as older systems lack it.
std::string NativeArch() {
  using Wow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto query = kernel ? reinterpret_cast<Wow64Process2>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")))
                      : nullptr;
  USHORT process = 0, machine = 0;
  if (!query || !query(GetCurrentProcess(), &process, &machine)) return {};
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "x86";
    case IMAGE_FILE_MACHINE_AMD64: return "x64";
    case 0xAA64: return "arm64";  // IMAGE_FILE_MACHINE_ARM64
    default: return {};
  }
}

}  // namespace

TDisplayFacts MeasureDisplayFacts() {
  TDisplayFacts facts;
  HDC screen = GetDC(nullptr);
  if (screen) {
    facts.physicalWidth = GetDeviceCaps(screen, DESKTOPHORZRES);
    facts.physicalHeight = GetDeviceCaps(screen, DESKTOPVERTRES);
    facts.logicalWidth = GetDeviceCaps(screen, HORZRES);
    facts.dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  facts.monitors = GetSystemMetrics(SM_CMONITORS);
  facts.arch = NativeArch();
  return facts;
}
