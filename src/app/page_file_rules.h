// Rules for the files and addresses the page asks the program to open or copy
// ("openurl", "openfile", "openfolder", "saveas"). The page shows text that
// came from models, web pages and files, so a link in it is outside input:
// these rules keep such a link from starting a program or reaching out to
// another computer. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/open_rules.h"  // IsWebAddress, IsRemoteOrDevicePath

// A file whose associated program runs it as code (programs, scripts,
// shortcuts, installers and the like). Trailing dots and spaces, which
// Windows drops, do not hide the type.
bool StartsProgram(std::string_view path);

// "/" turned into "\" (the path as the Windows shell wants it).
std::string BackslashPath(std::string_view path);

// The file's extension with its dot, as written ("" when it has none).
std::string FileExtension(std::string_view path);
// The file's name without its folder.
std::string FileNameOf(std::string_view path);

// Copies a file of any size; the target is replaced whole or left as it was.
Status CopyFileTo(const std::string& from, const std::string& to);
