// The program's own decoders of picture files, each for one format, reading
// bytes that come from outside: every size is checked against the picture
// bounds before anything is allocated, every read against the end of the
// bytes, so a damaged or hostile file gives a reason, never a crash or a hang.
// Any thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "screen/picture.h"
#include "screen/picture_formats.h"

// Decodes `bytes` with the reader of `reader`. Formats the program leaves to
// the system's imaging component (GIF, TIFF, kNone) give an error saying so.
Result<RgbaPicture> DecodeWithReader(PictureReader reader, std::string_view bytes);

Result<RgbaPicture> DecodePng(std::string_view bytes);
// The same pixels laid over white as 8-bit BGRA (what DecodePng, FlattenOnWhite
// and ToBgra give together), without the 16-bit picture in between.
Result<BgraFrame> DecodePngOnWhite(std::string_view bytes);
Result<RgbaPicture> DecodeBmp(std::string_view bytes);
Result<RgbaPicture> DecodeTarga(std::string_view bytes);
Result<RgbaPicture> DecodeNetpbm(std::string_view bytes);
Result<RgbaPicture> DecodePcx(std::string_view bytes);
Result<RgbaPicture> DecodeXpm(std::string_view bytes);
Result<RgbaPicture> DecodePsd(std::string_view bytes);
Result<RgbaPicture> DecodeXwd(std::string_view bytes);
