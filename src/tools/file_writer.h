// Writing the files the brain asks for ("write_file"): plain text files with
// their missing folders, and a free name beside a file the user chose to keep.
// Task thread; no state.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

// Writes `content` at `path`, creating missing folders. The file is replaced
// atomically: a crash or a full disk leaves the old file or the new one, never
// a truncated one. Errors: "could not create the folder " + folder (with its
// trailing separator), else the failure's own message.
Status WriteTextFile(const std::string& path, std::string_view content);

// `path` when nothing exists there; else the first "base (N).ext" beside it
// that is free, N from 2 to 9999; "" when every one is taken.
std::string FreeFileName(const std::string& path);
