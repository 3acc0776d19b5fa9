// For the Windows tests that drive Notepad on the test bed's desktop.
#pragma once

#include "base/win_include.h"

// Closes every Notepad window and waits for the processes to end.
inline void CloseNotepads() {
  for (int round = 0; round < 50; ++round) {
    HWND window = FindWindowW(L"Notepad", nullptr);
    if (!window) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (process) {
      // A dialog left open (or a question about unsaved text) keeps it running.
      if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
}
