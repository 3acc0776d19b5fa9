// Where the helper programs live: the servers and one-shot runners ship in a
// folder beside the program, one per processor kind. Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// `programFolder` + "winarm64" when the machine is ARM64 and that folder
// exists, else + "win64"; always ends with a path separator.
std::string ToolsDirFor(std::string_view programFolder, bool machineIsArm64,
                        const std::function<bool(const std::string&)>& folderExists);
// The 32-bit helpers' folder: `programFolder` + "win32" + separator.
std::string Tools32DirFor(std::string_view programFolder);

// The same for the running program and this machine.
std::string ToolsDir();
std::string Tools32Dir();

// The machine's own processor is ARM64 (an x64 program emulated there says so too).
bool NativeMachineIsArm64();
