#include "screen/picture_wic.h"

Result<RgbaPicture> DecodeWithWic(std::string_view) {
  return MakeError("the system's imaging component exists only on Windows");
}

Result<QuantizedPicture> QuantizePalette(const RgbaPicture&, int) {
  return MakeError("the system's imaging component exists only on Windows");
}

Status WriteWithWic(const RgbaPicture&, const std::string&) {
  return MakeError("the system's imaging component exists only on Windows");
}
