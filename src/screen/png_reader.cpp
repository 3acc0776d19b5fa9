// PNG decoding over zlib: every colour type and bit depth, palettes and
// transparency chunks, non-interlaced pictures (interlaced ones fall back to
// the system's reader). The inflated data is bounded by the declared size, so
// a decompression bomb stops at the first byte past it.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error PngError(const std::string& reason) { return MakeError("The PNG could not be read: " + reason + "."); }

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; `raw` holds height rows of 1 + row_bytes.
// The filter is chosen once a row: the byte loops stay simple enough for the
// compiler, which matters over a camera picture's tens of megabytes.
bool Unfilter(std::vector<uint8_t>& raw, size_t rows, size_t row_bytes, size_t bpp) {
  const size_t line = row_bytes + 1;
  const std::vector<uint8_t> zeros(row_bytes, 0);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = raw.data() + y * line + 1;
    const uint8_t* up = y > 0 ? raw.data() + (y - 1) * line + 1 : zeros.data();
    const size_t lead = std::min(bpp, row_bytes);
    switch (row[-1]) {
      case 0: break;
      case 1:
        for (size_t i = bpp; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
      case 2:
        for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < lead; ++i) row[i] = static_cast<uint8_t>(row[i] + up[i] / 2);
        for (size_t i = bpp; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - bpp] + up[i]) / 2);
        break;
      case 4:
        for (size_t i = 0; i < lead; ++i) row[i] = static_cast<uint8_t>(row[i] + Paeth(0, up[i], 0));
        for (size_t i = bpp; i < row_bytes; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - bpp], up[i], up[i - bpp]));
        }
        break;
      default: return false;
    }
  }
  return true;
}

// Inflates `data` into exactly `expected` bytes.
Status Inflate(const std::string& data, std::vector<uint8_t>& out, size_t expected) {
  out.assign(expected, 0);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return PngError("zlib could not start");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(expected);
  const int result = inflate(&stream, Z_FINISH);
  const size_t produced = expected - stream.avail_out;
  inflateEnd(&stream);
  // Inflating stops when the declared size is reached: data beyond it (a
  // decompression bomb, or trailing bytes) is never produced.
  if (produced == expected) return {};
  if (result == Z_DATA_ERROR || result == Z_NEED_DICT) return PngError("its compressed data is damaged");
  return PngError("its pixel data ends early");
}

// A PNG's pixel rows, inflated and unfiltered, with what it takes to read them.
struct PngRows {
  uint32_t width = 0, height = 0;
  int depth = 0, colour = -1, channels = 0;
  size_t row_bytes = 0;
  uint8_t palette[256][4] = {};
  size_t palette_size = 0;
  bool have_key = false;
  uint16_t key[3] = {};
  std::vector<uint8_t> raw;
};

Result<PngRows> ReadPngRows(std::string_view bytes) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
    return PngError("it does not start with the PNG signature");
  }
  ByteCursor in(bytes, 8);
  // The header's and the chunks' values go straight into what the pixel loop reads.
  PngRows png;
  uint32_t &width = png.width, &height = png.height;
  int &depth = png.depth, &colour = png.colour;
  int interlace = 0;
  auto& palette = png.palette;
  size_t& palette_size = png.palette_size;
  bool& have_key = png.have_key;
  auto& key = png.key;
  std::string idat;
  bool ended = false;
  while (!ended) {
    const uint32_t length = in.Be32();
    const std::string_view type = in.Take(4);
    const std::string_view body = in.Take(length);
    in.Skip(4);  // CRC: damage shows up as bad pixels or a zlib error
    if (in.overrun()) return PngError("it ends in the middle of a chunk");
    ByteCursor chunk(body);
    if (type == "IHDR") {
      width = chunk.Be32();
      height = chunk.Be32();
      depth = chunk.U8();
      colour = chunk.U8();
      chunk.Skip(2);  // compression and filter method: 0 is the only one
      interlace = chunk.U8();
      if (chunk.overrun()) return PngError("its header is too short");
    } else if (type == "PLTE") {
      palette_size = std::min<size_t>(length / 3, 256);
      for (size_t i = 0; i < palette_size; ++i) {
        for (int c = 0; c < 3; ++c) palette[i][c] = chunk.U8();
        palette[i][3] = 255;
      }
    } else if (type == "tRNS") {
      if (colour == 3) {
        for (size_t i = 0; i < std::min<size_t>(length, 256); ++i) palette[i][3] = chunk.U8();
      } else if (colour == 0 || colour == 2) {
        have_key = true;
        for (int c = 0; c < (colour == 0 ? 1 : 3); ++c) key[c] = chunk.Be16();
      }
    } else if (type == "IDAT") {
      idat.append(body);
    } else if (type == "IEND") {
      ended = true;
    }
    if (in.left() == 0) ended = true;
  }
  if (colour < 0) return PngError("it has no header chunk");
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return PngError(problem);
  int& channels = png.channels;
  switch (colour) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return PngError("it has an unknown colour type " + std::to_string(colour));
  }
  const bool depth_ok = depth == 8 || depth == 16 || ((colour == 0 || colour == 3) && (depth == 1 || depth == 2 || depth == 4));
  if (!depth_ok || (colour == 3 && depth == 16)) return PngError("it has an invalid bit depth " + std::to_string(depth));
  if (interlace != 0) return PngError("it is interlaced, which this reader leaves to the system");
  if (colour == 3 && palette_size == 0) return PngError("its palette is missing");

  const size_t bits_per_pixel = static_cast<size_t>(channels) * depth;
  const size_t row_bytes = png.row_bytes = (width * bits_per_pixel + 7) / 8;
  const size_t bpp = std::max<size_t>(1, bits_per_pixel / 8);
  std::vector<uint8_t>& raw = png.raw;
  try {
    if (Status s = Inflate(idat, raw, (row_bytes + 1) * height); !s) return Error{s.error()};
  } catch (const std::bad_alloc&) {
    return PngError("there is not enough memory for its pixels");
  }
  idat.clear();
  if (!Unfilter(raw, height, row_bytes, bpp)) return PngError("a row has an unknown filter");

  return png;
}

// Calls put(x, y, r, g, b, a) with every pixel's channels widened to 16 bits.
template <class Put>
void ForEachPixel(const PngRows& png, Put put) {
  const int depth = png.depth, colour = png.colour, channels = png.channels;
  const size_t row_bytes = png.row_bytes;
  const int max = (1 << depth) - 1;
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* row = png.raw.data() + y * (row_bytes + 1) + 1;
    auto sample = [&](size_t index) -> uint16_t {  // the index-th sample of the row, as read
      if (depth == 16) return static_cast<uint16_t>(row[index * 2] << 8 | row[index * 2 + 1]);
      if (depth == 8) return row[index];
      const size_t bit = index * depth;
      return static_cast<uint16_t>((row[bit / 8] >> (8 - depth - bit % 8)) & max);
    };
    auto widen = [&](uint16_t v) -> uint16_t { return static_cast<uint16_t>(depth == 16 ? v : v * 65535 / max); };
    for (uint32_t x = 0; x < png.width; ++x) {
      const size_t s = static_cast<size_t>(x) * channels;
      if (colour == 3) {
        const uint16_t index = sample(s);
        const uint8_t* entry = index < png.palette_size ? png.palette[index] : png.palette[0];
        put(x, y, static_cast<uint16_t>(entry[0] * 257), static_cast<uint16_t>(entry[1] * 257),
            static_cast<uint16_t>(entry[2] * 257), static_cast<uint16_t>(entry[3] * 257));
        continue;
      }
      const bool grey = colour == 0 || colour == 4;
      const uint16_t r = sample(s), g = grey ? r : sample(s + 1), b = grey ? r : sample(s + 2);
      uint16_t a = 65535;
      if (colour == 4) a = widen(sample(s + 1));
      if (colour == 6) a = widen(sample(s + 3));
      if (png.have_key && r == png.key[0] && (grey || (g == png.key[1] && b == png.key[2]))) a = 0;
      put(x, y, widen(r), widen(g), widen(b), a);
    }
  }
}

}  // namespace

Result<RgbaPicture> DecodePng(std::string_view bytes) {
  Result<PngRows> png = ReadPngRows(bytes);
  if (!png) return Error{png.error()};
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(png->width), static_cast<int>(png->height)); !s) {
    return PngError(s.error());
  }
  ForEachPixel(*png, [&](uint32_t x, uint32_t y, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    uint16_t* p = picture.Pixel(static_cast<int>(x), static_cast<int>(y));
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  });
  return picture;
}

Result<BgraFrame> DecodePngOnWhite(std::string_view bytes) {
  Result<PngRows> png = ReadPngRows(bytes);
  if (!png) return Error{png.error()};
  BgraFrame frame;
  try {
    frame.Resize(static_cast<int>(png->width), static_cast<int>(png->height));
  } catch (const std::bad_alloc&) {
    return PngError("there is not enough memory for its pixels");
  }
  ForEachPixel(*png, [&](uint32_t x, uint32_t y, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    StoreOnWhite(frame.bytes.data() + (static_cast<size_t>(y) * png->width + x) * 4, r, g, b, a);
  });
  return frame;
}
