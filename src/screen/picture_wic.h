// The system's imaging component for picture files: the decoder of last
// resort for any format it knows (first frame only), the GIF and JPEG XR
// encoders, and palette reduction. Windows build; the native build answers
// with an error so the portable paths around it can be tested. COM is
// initialised on the calling thread for the span of each call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "screen/picture.h"

// A palette: 0xAARRGGBB colours.
using TPal32 = std::vector<uint32_t>;

struct QuantizedPicture {
  std::vector<uint8_t> indices;  // width x height, rows top-down
  TPal32 palette;                // at least one colour
};

// Decodes the first frame of any format the component reads into a picture.
Result<RgbaPicture> DecodeWithWic(std::string_view bytes);

// Reduces the picture to at most `colours` colours (with a transparent entry
// when it has transparency), error-diffusion dithered, alpha cut at half.
Result<QuantizedPicture> QuantizePalette(const RgbaPicture& picture, int colours);

// Writes a GIF when `target` ends in ".gif" (any case), else a JPEG XR file.
// A failure deletes the target.
Status WriteWithWic(const RgbaPicture& picture, const std::string& target);
