// Windows bitmap decoding: uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel
// and bit-field masks, bottom-up or top-down. Run-length compressed bitmaps
// fall back to the system's reader.
#include <array>
#include <bit>
#include <string>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error BmpError(const std::string& reason) { return MakeError("The bitmap could not be read: " + reason + "."); }

// Scales the bits of `value` under `mask` to 0..65535.
uint16_t MaskedChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  return static_cast<uint16_t>(static_cast<uint64_t>((value & mask) >> shift) * 65535 / max);
}

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// Run-length encoded 8-bit pixels: pairs (count, index), or an escape 0
// followed by 0 (end of line), 1 (end of picture), 2 (move by dx, dy) or n
// (n literal indices, padded to a word). Pixels never set stay transparent.
Result<RgbaPicture> DecodeRle8(std::string_view bytes, size_t at, int64_t width, int64_t height, bool top_down,
                               const Palette& palette) {
  if (top_down) return BmpError("a run-length encoded bitmap cannot be top-down");
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return BmpError(s.error());
  ByteCursor in(bytes, at);
  int64_t x = 0, row = 0;
  auto put = [&](uint8_t index) {
    if (x < width && row < height) {
      const auto& c = palette[index];
      picture.Set8(static_cast<int>(x), static_cast<int>(height - 1 - row), c[0], c[1], c[2]);
    }
    ++x;
  };
  while (row < height) {
    const uint8_t count = in.U8(), value = in.U8();
    if (in.overrun()) return BmpError("its pixel data ends early");
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(value);
    } else if (value == 0) {
      x = 0, ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      x += in.U8();
      row += in.U8();
    } else {
      for (int i = 0; i < value; ++i) put(in.U8());
      if (value & 1) in.U8();
      if (in.overrun()) return BmpError("its pixel data ends early");
    }
  }
  return picture;
}

}  // namespace

Result<RgbaPicture> DecodeBmp(std::string_view bytes) {
  ByteCursor in(bytes);
  if (in.U8() != 'B' || in.U8() != 'M') return BmpError("it does not start with \"BM\"");
  in.Skip(8);
  const uint32_t data_offset = in.Le32();
  const uint32_t header_size = in.Le32();
  int64_t width = 0, height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0, colours_used = 0;
  if (header_size == 12) {  // the old OS/2 header
    width = in.Le16();
    height = static_cast<int16_t>(in.Le16());
    in.Skip(2);
    bits = in.Le16();
  } else if (header_size >= 40) {
    width = static_cast<int32_t>(in.Le32());
    height = static_cast<int32_t>(in.Le32());
    in.Skip(2);
    bits = in.Le16();
    compression = in.Le32();
    in.Skip(12);
    colours_used = in.Le32();
    in.Skip(4);
  } else {
    return BmpError("its header size " + std::to_string(header_size) + " is unknown");
  }
  if (in.overrun()) return BmpError("its header ends early");
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return BmpError(problem);

  uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (compression == 3 || compression == 6) {  // bit fields: in the header when it is long enough, else after it
    in.Seek(14 + (header_size >= 52 ? 40 : header_size));
    for (int i = 0; i < (compression == 6 || header_size >= 56 ? 4 : 3); ++i) masks[i] = in.Le32();
    if (header_size < 56 && compression != 6) masks[3] = 0;
  } else if (compression == 1 && bits != 8) {
    return BmpError("run-length encoding needs 8 bits per pixel");
  } else if (compression != 0 && compression != 1) {
    return BmpError("its compression " + std::to_string(compression) + " is left to the system's reader");
  } else if (bits == 32) {
    masks[3] = 0;  // plain 32-bit bitmaps carry no alpha
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return BmpError("it has " + std::to_string(bits) + " bits per pixel");
  }
  Palette palette{};
  if (bits <= 8) {
    const uint32_t entries = colours_used == 0 || colours_used > (1u << bits) ? (1u << bits) : colours_used;
    in.Seek(14 + header_size);
    const bool quads = header_size != 12;
    for (uint32_t i = 0; i < entries && i < palette.size(); ++i) {
      const uint8_t b = in.U8(), g = in.U8(), r = in.U8();
      if (quads) in.U8();
      palette[i] = {r, g, b};
    }
    if (in.overrun()) return BmpError("its palette ends early");
  }
  if (compression == 1) return DecodeRle8(bytes, data_offset, width, height, top_down, palette);
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (data_offset > bytes.size() || bytes.size() - data_offset < stride * static_cast<size_t>(height)) {
    return BmpError("its pixel data ends early");
  }
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return BmpError(s.error());
  for (int64_t row = 0; row < height; ++row) {
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.data()) + data_offset + row * stride;
    const int y = static_cast<int>(top_down ? row : height - 1 - row);
    for (int x = 0; x < width; ++x) {
      uint16_t* p = picture.Pixel(x, y);
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const uint8_t index = static_cast<uint8_t>((src[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(palette[index][c] * 257);
        p[3] = 65535;
      } else if (bits == 24) {
        const uint8_t* q = src + x * 3;
        p[0] = static_cast<uint16_t>(q[2] * 257), p[1] = static_cast<uint16_t>(q[1] * 257);
        p[2] = static_cast<uint16_t>(q[0] * 257), p[3] = 65535;
      } else {
        const uint8_t* q = src + x * (bits / 8);
        const uint32_t v = bits == 16 ? uint32_t{q[0]} | uint32_t{q[1]} << 8
                                      : uint32_t{q[0]} | uint32_t{q[1]} << 8 | uint32_t{q[2]} << 16 | uint32_t{q[3]} << 24;
        for (int c = 0; c < 3; ++c) p[c] = MaskedChannel(v, masks[c]);
        p[3] = masks[3] ? MaskedChannel(v, masks[3]) : 65535;
      }
    }
  }
  return picture;
}
