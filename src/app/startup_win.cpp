#include "app/startup.h"

#include <memory>

#include "app/main_window.h"
#include "app/requirements_check.h"
#include "app/single_instance.h"
#include "app/splash.h"
#include "app/version.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/program_folder.h"
#include "base/text.h"
#include "base/win_include.h"

#include <objbase.h>

namespace {

// The system's real version: GetVersionEx answers what the program's
// manifest claims to support, RtlGetVersion what is installed.
void ReadWindowsVersion(TMachineFacts& facts) {
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
  if (call && call(&version) == 0) {
    facts.major = version.dwMajorVersion;
    facts.minor = version.dwMinorVersion;
  }
}

TMachineFacts ReadMachineFacts() {
  TMachineFacts facts;
  facts.is64Bit = sizeof(void*) == 8;
  ReadWindowsVersion(facts);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  // When the size cannot be read, the machine is given the benefit of the doubt.
  facts.totalMemoryBytes = GlobalMemoryStatusEx(&memory) ? memory.ullTotalPhys : kMinimumMemoryBytes;
  return facts;
}

int RunMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int RunInterface(const TStartArgs& args) {
  // Physical pixels everywhere, as the captures and the window placement expect.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  if (ClaimSingleInstance(args.restartElevated) == TInstanceClaim::ExitQuietly) return 0;

  // One instance from here on, so the log file has one writer.
  LogSettings log;
  log.file = JoinPath(JoinPath(ProgramFolder(), "agent"), "agent.log");
  ConfigureLog(log);
  LogInfo(std::string(kAppTitle) + " " + kAgentVersion + " starting");

  const std::string reasons = RequirementReasons(ReadMachineFacts());
  if (!reasons.empty()) {
    const std::wstring title = Utf8ToWide(RequirementsTitle());
    const std::wstring text = Utf8ToWide(RequirementsText(reasons));
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }

  // The application: COM for the page viewer and the shell, and the
  // hand-over that lets other threads run work on this one.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (Status ready = InitMainThread(); !ready) {
    LogError("The main-thread hand-over cannot start: " + ready.error());
    return 1;
  }

  TSplash splash;
  if (args.noArguments) splash.Show();

  int exitCode = 0;
  {
    TMainWindowSetup setup;
    setup.programFolder = ProgramFolder();
    setup.args = args;
    setup.splash = &splash;
    TfrmMain main(std::move(setup));
    if (Status created = main.Create(); !created) {
      LogError(created.error());
      const std::wstring text = Utf8ToWide(created.error());
      MessageBoxW(nullptr, text.c_str(), Utf8ToWide(kAppTitle).c_str(), MB_OK | MB_ICONERROR);
      exitCode = 1;
    } else {
      // The settings window and the skill editor are made here once they exist.
      main.Show();
      exitCode = RunMessageLoop();
    }
  }
  ShutdownMainThread();
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
