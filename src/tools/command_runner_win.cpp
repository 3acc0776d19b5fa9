/*
 * Opens a file with the Windows shell's "open" verb and returns a ShellExecute-style result code,
 * where 33 and above means success.
 */
#include <string>

#include "base/text.h"
#include "base/win_include.h"
#include "tools/command_runner.h"

#include <shellapi.h>

int SystemShellOpenCode(const std::string& file, const std::string& parameters) {
  const std::wstring wFile = Utf8ToWide(file);
  const std::wstring wParameters = Utf8ToWide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No dialog of the shell's own: a missing association comes back as a code.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = wFile.c_str();
  info.lpParameters = wParameters.empty() ? nullptr : wParameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  const int code = static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp));
  // On failure, a code above 32 or at most 0 would read as success or as nothing, so it becomes
  // the no-association code instead.
  if (!ok) return code > 32 || code <= 0 ? SE_ERR_NOASSOC : code;
  return code;
}
