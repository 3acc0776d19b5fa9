// A chat file the user imports comes from anywhere: it is checked and
// normalised before it becomes a chat of the program. Only the roles and keys
// a saved chat holds are kept, texts are bounded, and a "media" entry must name
// a file on a local drive — a path to another computer or to a device would
// make the page or the shell reach out to it just because a chat named it.
//
// Threads: any (pure function of the text).
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

// Limits of an imported chat.
inline constexpr size_t kImportMaxFileBytes = size_t{32} << 20;
inline constexpr size_t kImportMaxMessages = 20000;
inline constexpr size_t kImportMaxContentBytes = size_t{512} << 10;
inline constexpr int64_t kImportMaxDataLifetime = 100;

// The chat's messages, normalised, or an error saying why the text is not a
// chat this program accepts (for the user: a plain sentence).
Result<Json> NormaliseImportedChat(std::string_view text);

// True for an absolute path on a local drive ("C:\dir\file.png", "C:/..."):
// no share ("\\server\..."), no device or long-path prefix ("\\?\", "\\.\"),
// no alternate data stream, no reserved device name.
bool IsLocalDrivePath(std::string_view path);
