// Picture files as the agent uses them: loading any supported picture (the
// program's own readers first, the system's imaging component as the
// fallback), the JPEG the models get, and the save-a-copy converter of the
// chat. Stateless; "load" runs it on the task thread, the save-a-copy flow on
// the main thread, agent-cli on its only thread.
#pragma once

#include <string>

#include "base/result.h"
#include "screen/picture.h"

// Files larger than this are not read into memory to be decoded.
constexpr uint64_t kMaxPictureFileBytes = uint64_t{256} << 20;

// Loads the picture at `path`. The error says why neither the format's reader
// nor the imaging component could read it.
Result<RgbaPicture> LoadPicture(const std::string& path);

// Loads `source`, lays it over white and writes it to `target` as a baseline
// JPEG of `quality` (1..100).
Status PictureToJpeg(const std::string& source, const std::string& target, int quality);

// Saves a copy of the picture `source` as `target`, in the format of the
// target's extension. Returns "" on success, else the message for the user.
std::string SaveCopyAs(const std::string& source, const std::string& target);
