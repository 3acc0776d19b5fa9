// Targa decoding: true-colour (15/16, 24, 32 bits), grey and colour-mapped
// pictures, raw or run-length compressed, either orientation.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error TgaError(const std::string& reason) { return MakeError("The Targa file could not be read: " + reason + "."); }

// One pixel of `bits` bits at `in` as 8-bit RGBA.
void ReadColour(ByteCursor& in, int bits, uint8_t out[4]) {
  if (bits == 8) {
    out[0] = out[1] = out[2] = in.U8();
    out[3] = 255;
  } else if (bits == 15 || bits == 16) {
    const uint16_t v = in.Le16();
    out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
    out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
    out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    out[3] = 255;
  } else {
    out[2] = in.U8();
    out[1] = in.U8();
    out[0] = in.U8();
    out[3] = bits == 32 ? in.U8() : 255;
  }
}

}  // namespace

Result<RgbaPicture> DecodeTarga(std::string_view bytes) {
  ByteCursor in(bytes);
  const uint8_t id_length = in.U8();
  const uint8_t map_type = in.U8();
  const uint8_t type = in.U8();
  const uint16_t map_first = in.Le16();
  const uint16_t map_length = in.Le16();
  const uint8_t map_bits = in.U8();
  in.Skip(4);  // origin
  const int64_t width = in.Le16();
  const int64_t height = in.Le16();
  const uint8_t bits = in.U8();
  const uint8_t descriptor = in.U8();
  if (in.overrun()) return TgaError("its header ends early");
  const int base_type = type & 7;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
    return TgaError("its image type " + std::to_string(type) + " is unknown");
  }
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return TgaError(problem);
  const bool mapped = base_type == 1;
  if (mapped ? (map_type != 1 || (bits != 8 && bits != 16)) : (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32)) {
    return TgaError("it has " + std::to_string(bits) + " bits per pixel for its type");
  }
  if (base_type == 3 && bits != 8) return TgaError("a grey picture must have 8 bits per pixel");
  in.Skip(id_length);
  std::vector<std::array<uint8_t, 4>> map;
  if (map_type == 1) {
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return TgaError("its colour map has an unknown depth");
    map.resize(static_cast<size_t>(map_first) + map_length);
    for (size_t i = map_first; i < map.size(); ++i) ReadColour(in, map_bits, map[i].data());
  }
  if (in.overrun()) return TgaError("its colour map ends early");

  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return TgaError(s.error());
  const bool top_down = (descriptor & 0x20) != 0;
  const bool right_to_left = (descriptor & 0x10) != 0;
  const bool rle = type >= 9;
  const size_t total = static_cast<size_t>(width) * height;
  uint8_t colour[4] = {};
  size_t run_left = 0;
  bool run_repeats = false;
  for (size_t i = 0; i < total; ++i) {
    bool fresh = true;
    if (rle) {
      if (run_left == 0) {
        const uint8_t head = in.U8();
        run_repeats = (head & 0x80) != 0;
        run_left = (head & 0x7F) + 1u;
      } else if (run_repeats) {
        fresh = false;
      }
      --run_left;
    }
    if (fresh) {
      if (mapped) {
        const size_t index = bits == 8 ? in.U8() : in.Le16();
        if (index >= map.size()) return TgaError("a pixel names a colour outside its colour map");
        std::copy(map[index].begin(), map[index].end(), colour);
      } else {
        ReadColour(in, bits, colour);
      }
    }
    if (in.overrun()) return TgaError("its pixel data ends early");
    const int64_t px = static_cast<int64_t>(i % width), py = static_cast<int64_t>(i / width);
    const int x = static_cast<int>(right_to_left ? width - 1 - px : px);
    const int y = static_cast<int>(top_down ? py : height - 1 - py);
    picture.Set8(x, y, colour[0], colour[1], colour[2], colour[3]);
  }
  return picture;
}
