// Pictures built into a program file: the bytes of a data resource, and their
// decoding (PNG with alpha, or any format the Windows Imaging Component reads)
// into a BGRA picture. Windows build only; any thread that may use COM.
#pragma once

#include <string>

#include "base/result.h"
#include "screen/bgra_frame.h"

// The bytes of the RCDATA resource `name` of `module` (an HMODULE, also one
// loaded as a data file; null for the running program).
Result<std::string> ReadDataResource(void* module, const std::string& name);

// Straight (not premultiplied) alpha, rows top-down. Fails on an empty
// picture.
Result<BgraFrame> DecodePicture(const std::string& bytes);
