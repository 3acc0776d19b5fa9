// A picture the user or the brain names as a reference for the media
// generator (any format the program loads), re-encoded as the JPEG the
// generator reads. Any thread.
#pragma once

#include <string>

#include "base/result.h"

struct TReferenceSize {
  int width = 0;
  int height = 0;
};

// Reads `from`, writes it to `to` as a JPEG of `quality`, and gives its size.
Result<TReferenceSize> ConvertReferenceToJpeg(const std::string& from, const std::string& to, int quality);
// The same at the quality the media generator is given (92), in the form its
// request takes; false when the picture cannot be read or written.
bool ConvertReferenceForGenerator(const std::string& from, const std::string& to, int& width, int& height);
