// PCX decoding: run-length encoded 1-bit, 8-bit palette and 24-bit (three
// planes) pictures, the kinds painting programs and ImageMagick write.
#include <string>
#include <vector>

#include "screen/byte_cursor.h"
#include "screen/picture_readers.h"

namespace {

Error PcxError(const std::string& reason) { return MakeError("The PCX file could not be read: " + reason + "."); }

}  // namespace

Result<RgbaPicture> DecodePcx(std::string_view bytes) {
  ByteCursor in(bytes);
  if (in.U8() != 0x0A) return PcxError("it does not start with the PCX marker");
  in.U8();  // version
  const uint8_t encoding = in.U8();
  const uint8_t bits = in.U8();
  // The header stores inclusive corner coordinates, so a picture from 0 to 99 is 100 pixels wide;
  // a maximum below the minimum gives a size of zero or less, which PictureSizeProblem rejects.
  const int64_t x_min = in.Le16(), y_min = in.Le16(), x_max = in.Le16(), y_max = in.Le16();
  in.Skip(4 + 48 + 1);  // resolution, the 16-colour palette, reserved
  const uint8_t planes = in.U8();
  const uint16_t line_bytes = in.Le16();
  // Short input is checked once, through overrun, after every header field has been read.
  if (in.overrun()) return PcxError("its header ends early");
  const int64_t width = x_max - x_min + 1, height = y_max - y_min + 1;
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return PcxError(problem);
  const bool one_bit = bits == 1 && planes == 1;
  const bool paletted = bits == 8 && planes == 1;
  const bool rgb = bits == 8 && (planes == 3 || planes == 4);
  if (!one_bit && !paletted && !rgb) {
    return PcxError(std::to_string(bits) + " bits in " + std::to_string(planes) + " planes are not supported");
  }
  // A line must hold at least the packed width, which keeps every index of the pixel loop below
  // inside the decoded line; for RGB, plane p of pixel x sits at p * line_bytes + x.
  if (line_bytes < (one_bit ? (width + 7) / 8 : width)) return PcxError("its line length is shorter than its width");

  uint8_t palette[256][3] = {};
  if (paletted) {  // the 256-colour palette is the last 769 bytes, after a 12
    // The palette must sit after the 128-byte header: the byte 12, then 768 bytes of red, green
    // and blue for entries 0 to 255.
    if (bytes.size() < 128 + 769 || static_cast<uint8_t>(bytes[bytes.size() - 769]) != 12) {
      return PcxError("its 256-colour palette is missing");
    }
    ByteCursor tail(bytes, bytes.size() - 768);
    for (auto& entry : palette) {
      for (uint8_t& c : entry) c = tail.U8();
    }
  }
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return PcxError(s.error());
  std::vector<uint8_t> line(static_cast<size_t>(line_bytes) * planes);
  // Pixel data starts right after the 128-byte header, wherever the header reads left the cursor.
  in.Seek(128);
  for (int y = 0; y < height; ++y) {
    // Runs may cross plane boundaries within a line, so the whole line is
    // decoded first.
    for (size_t i = 0; i < line.size();) {
      uint8_t b = in.U8();
      size_t count = 1;
      // A byte with both top bits set starts a run: its low six bits count repeats of the next
      // byte, so 0xC3 0x7F gives three bytes of 0x7F. With an encoding other than 1, every byte
      // stands for itself.
      if (encoding == 1 && (b & 0xC0) == 0xC0) {
        count = b & 0x3F;
        b = in.U8();
      }
      if (in.overrun()) return PcxError("its pixel data ends early");
      // A run is cut at the end of the line, and the rest of its count is dropped rather than
      // carried into the next line; a count of zero writes nothing.
      for (; count > 0 && i < line.size(); --count) line[i++] = b;
    }
    for (int x = 0; x < width; ++x) {
      if (one_bit) {
        // Bit 7 of each byte is the leftmost pixel, and a set bit is white.
        const bool set = (line[static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
        const uint8_t v = set ? 255 : 0;
        picture.Set8(x, y, v, v, v);
      } else if (paletted) {
        const uint8_t* c = palette[line[static_cast<size_t>(x)]];
        picture.Set8(x, y, c[0], c[1], c[2]);
      } else {
        // The planes follow one another in the line: red, green, blue and, with four planes,
        // alpha.
        const uint8_t alpha = planes == 4 ? line[3u * line_bytes + x] : 255;
        picture.Set8(x, y, line[static_cast<size_t>(x)], line[static_cast<size_t>(line_bytes) + x],
                     line[2u * line_bytes + x], alpha);
      }
    }
  }
  return picture;
}
