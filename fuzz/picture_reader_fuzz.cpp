// libFuzzer target: any bytes as a picture file of one format (chosen at
// build time by PICTURE_READER). The program's own readers read files from
// outside; they must never crash, hang or allocate past the picture bounds,
// and a picture they accept must be as large as its pixels say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "screen/picture_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<RgbaPicture> picture = DecodeWithReader(PictureReader::PICTURE_READER, bytes);
  if (picture.ok()) {
    const RgbaPicture& p = *picture;
    if (p.width <= 0 || p.height <= 0 || p.pixels.size() != static_cast<size_t>(p.width) * p.height * 4) std::abort();
  } else if (picture.error().empty()) {
    std::abort();  // every refusal carries its reason
  }
  return 0;
}
