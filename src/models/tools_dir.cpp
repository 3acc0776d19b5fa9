/*
 * Finds the helper-program folder beside the program: ARM64 machines use "winarm64" when it
 * exists, all others "win64"; 32-bit helpers always come from "win32".
 */
#include "models/tools_dir.h"

#include "base/files.h"
#include "base/program_folder.h"

// folderExists is passed in so tests can decide which folders exist.
std::string ToolsDirFor(std::string_view programFolder, bool machineIsArm64,
                        const std::function<bool(const std::string&)>& folderExists) {
  if (machineIsArm64) {
    const std::string arm = JoinPath(programFolder, "winarm64");
    if (folderExists(arm)) return arm + PathSeparator();
  }
  return JoinPath(programFolder, "win64") + PathSeparator();
}

std::string Tools32DirFor(std::string_view programFolder) { return JoinPath(programFolder, "win32") + PathSeparator(); }

std::string ToolsDir() { return ToolsDirFor(ProgramFolder(), NativeMachineIsArm64(), FolderExists); }

std::string Tools32Dir() { return Tools32DirFor(ProgramFolder()); }
