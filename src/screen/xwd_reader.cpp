// X window dump decoding: version 7 Z-pixmaps, true colour (16, 24 or 32
// bits through the colour masks) or colour-mapped (up to 8 bits through the
// dump's colour table), either byte order.
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error XwdError(const std::string& reason) { return MakeError("The X window dump could not be read: " + reason + "."); }

uint16_t Channel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  return static_cast<uint16_t>(static_cast<uint64_t>((value & mask) >> shift) * 65535 / (mask >> shift));
}

}  // namespace

Result<RgbaPicture> DecodeXwd(std::string_view bytes) {
  ByteCursor in(bytes);
  uint32_t h[25];
  for (uint32_t& v : h) v = in.Be32();
  if (in.overrun()) return XwdError("its header ends early");
  const uint32_t header_size = h[0], version = h[1], format = h[2];
  const int64_t width = h[4], height = h[5];
  const uint32_t byte_order = h[7], bits = h[11], line_bytes = h[12], visual = h[13];
  const uint32_t masks[3] = {h[14], h[15], h[16]};
  const uint32_t colour_count = h[19];
  if (version != 7) return XwdError("its version " + std::to_string(version) + " is not 7");
  if (format != 2) return XwdError("only Z-pixmap dumps are read");
  if (header_size < 100 || header_size > bytes.size()) return XwdError("its header size is out of range");
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return XwdError(problem);
  const bool mapped = visual <= 3;  // StaticGray, GrayScale, StaticColor, PseudoColor
  if (mapped ? bits != 8 : (bits != 16 && bits != 24 && bits != 32)) {
    return XwdError(std::to_string(bits) + " bits per pixel are not supported for its visual");
  }
  if (line_bytes < static_cast<uint64_t>(width) * bits / 8) return XwdError("its line length is shorter than its width");
  if (colour_count > 65536) return XwdError("its colour table is too long");
  in.Seek(header_size);
  std::vector<std::array<uint16_t, 3>> table(256);
  for (uint32_t i = 0; i < colour_count; ++i) {
    const uint32_t pixel = in.Be32();
    std::array<uint16_t, 3> colour{in.Be16(), in.Be16(), in.Be16()};
    in.Skip(2);  // flags and padding
    if (pixel < table.size()) table[pixel] = colour;
  }
  if (in.overrun()) return XwdError("its colour table ends early");
  if (in.left() / line_bytes < static_cast<uint64_t>(height)) return XwdError("its pixel data ends early");
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return XwdError(s.error());
  const size_t start = in.at();
  const size_t step = bits / 8;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(bytes.data()) + start + static_cast<size_t>(y) * line_bytes;
    for (int x = 0; x < width; ++x) {
      const uint8_t* q = row + x * step;
      uint32_t v = 0;
      for (size_t i = 0; i < step; ++i) {
        v |= static_cast<uint32_t>(q[i]) << (byte_order == 0 ? 8 * i : 8 * (step - 1 - i));
      }
      uint16_t* p = picture.Pixel(x, y);
      if (mapped) {
        std::copy(table[v & 0xFF].begin(), table[v & 0xFF].end(), p);
      } else {
        for (int c = 0; c < 3; ++c) p[c] = Channel(v, masks[c]);
      }
      p[3] = 65535;
    }
  }
  return picture;
}
