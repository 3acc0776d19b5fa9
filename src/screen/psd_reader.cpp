// Photoshop document decoding: the merged picture at the end of the file
// (8 or 16 bits, RGB or grey, raw or PackBits), with its alpha channel when
// there is one. Layers are not composed: every writer stores the merged
// picture for readers like this one.
#include <string>
#include <vector>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error PsdError(const std::string& reason) { return MakeError("The Photoshop file could not be read: " + reason + "."); }

// Unpacks one PackBits row of `packed` into `out` (exactly its size).
bool UnpackBits(std::string_view packed, uint8_t* out, size_t size) {
  size_t i = 0, o = 0;
  while (o < size) {
    if (i >= packed.size()) return false;
    const int n = static_cast<int8_t>(packed[i++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (i + count > packed.size() || o + count > size) return false;
      for (size_t k = 0; k < count; ++k) out[o++] = static_cast<uint8_t>(packed[i++]);
    } else if (n != -128) {
      const size_t count = static_cast<size_t>(1 - n);
      if (i >= packed.size() || o + count > size) return false;
      const uint8_t v = static_cast<uint8_t>(packed[i++]);
      for (size_t k = 0; k < count; ++k) out[o++] = v;
    }
  }
  return true;
}

}  // namespace

Result<RgbaPicture> DecodePsd(std::string_view bytes) {
  ByteCursor in(bytes);
  if (in.Take(4) != "8BPS") return PsdError("it does not start with \"8BPS\"");
  if (in.Be16() != 1) return PsdError("only version 1 documents are read");
  in.Skip(6);
  const uint16_t channels = in.Be16();
  const int64_t height = in.Be32();
  const int64_t width = in.Be32();
  const uint16_t depth = in.Be16();
  const uint16_t mode = in.Be16();
  if (in.overrun()) return PsdError("its header ends early");
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return PsdError(problem);
  if (depth != 8 && depth != 16) return PsdError("its depth " + std::to_string(depth) + " is not 8 or 16 bits");
  if (mode != 1 && mode != 3) return PsdError("its colour mode " + std::to_string(mode) + " is not RGB or grey");
  const int colour_channels = mode == 3 ? 3 : 1;
  if (channels < colour_channels || channels > 56) return PsdError("it has " + std::to_string(channels) + " channels");
  for (int section = 0; section < 3; ++section) in.Skip(in.Be32());  // colour mode data, resources, layers
  const uint16_t compression = in.Be16();
  if (in.overrun()) return PsdError("it ends before its merged picture");
  if (compression > 1) return PsdError("its merged picture uses compression " + std::to_string(compression));

  const int used = std::min<int>(channels, colour_channels + 1);
  const size_t row_bytes = static_cast<size_t>(width) * (depth / 8);
  const size_t plane_bytes = row_bytes * static_cast<size_t>(height);
  std::vector<uint32_t> counts;
  if (compression == 1) {
    counts.resize(static_cast<size_t>(channels) * height);
    for (uint32_t& c : counts) c = in.Be16();
    if (in.overrun()) return PsdError("its row lengths end early");
  } else if (in.left() / plane_bytes < static_cast<size_t>(used)) {
    return PsdError("its merged picture ends early");
  }
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return PsdError(s.error());
  std::vector<uint8_t> row(row_bytes);
  for (int c = 0; c < used; ++c) {
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* src = row.data();
      if (compression == 1) {
        const std::string_view packed = in.Take(counts[static_cast<size_t>(c * height + y)]);
        if (in.overrun() || !UnpackBits(packed, row.data(), row_bytes)) return PsdError("a packed row is damaged");
      } else {
        src = reinterpret_cast<const uint8_t*>(in.Take(row_bytes).data());
      }
      for (int x = 0; x < width; ++x) {
        const uint16_t v = depth == 16 ? static_cast<uint16_t>(src[x * 2] << 8 | src[x * 2 + 1])
                                       : static_cast<uint16_t>(src[x] * 257);
        uint16_t* p = picture.Pixel(x, static_cast<int>(y));
        if (c == colour_channels) {
          p[3] = v;
        } else if (colour_channels == 1) {
          p[0] = p[1] = p[2] = v;
        } else {
          p[c] = v;
        }
      }
    }
  }
  if (used == colour_channels) {
    for (size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 65535;
  }
  return picture;
}
