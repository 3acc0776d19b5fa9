// What the chat folder needs of the file system beyond base/files.h: a file's
// local modification time and the Recycle Bin. One implementation per build
// (natively there is no Recycle Bin: the file is removed). Main thread.
#pragma once

#include <optional>
#include <string>

#include "base/civil_time.h"
#include "base/result.h"

std::optional<CivilTime> FileLocalModifiedTime(const std::string& path);
// The shell's delete with undo, silent and without dialogs.
Status MoveToRecycleBin(const std::string& path);
