// Netpbm decoding: P1..P6 (text and binary bitmaps, grey maps and pixmaps),
// sample values up to 65535. The header is parsed token by token and never
// past its end, so the binary raster starts exactly where it should.
#include <string>

#include "screen/picture_readers.h"

namespace {

Error PnmError(const std::string& reason) { return MakeError("The Netpbm file could not be read: " + reason + "."); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class Tokens {
 public:
  explicit Tokens(std::string_view bytes, size_t at) : bytes_(bytes), at_(at) {}
  size_t at() const { return at_; }
  // The next decimal number, skipping white space and comments; -1 when
  // there is none or it exceeds `max`.
  int64_t Number(int64_t max) {
    while (at_ < bytes_.size()) {
      if (IsSpace(bytes_[at_])) {
        ++at_;
      } else if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
    int64_t value = -1;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (bytes_[at_] - '0');
      ++at_;
      if (value > max) return -1;
    }
    return value;
  }
  // A plain bitmap's pixel is one digit, with or without spaces between.
  int Bit() {
    while (at_ < bytes_.size() && (IsSpace(bytes_[at_]) || bytes_[at_] == '#')) {
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
      } else {
        ++at_;
      }
    }
    if (at_ >= bytes_.size() || (bytes_[at_] != '0' && bytes_[at_] != '1')) return -1;
    return bytes_[at_++] - '0';
  }

 private:
  std::string_view bytes_;
  size_t at_;
};

}  // namespace

Result<RgbaPicture> DecodeNetpbm(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') {
    return PnmError("it does not start with P1 to P6");
  }
  const int kind = bytes[1] - '0';
  const bool bitmap = kind == 1 || kind == 4;
  const bool colour = kind == 3 || kind == 6;
  const bool binary = kind >= 4;
  Tokens tokens(bytes, 2);
  const int64_t width = tokens.Number(kMaxPictureSide + 1);
  const int64_t height = tokens.Number(kMaxPictureSide + 1);
  if (width < 0 || height < 0) return PnmError("its header has no valid size");
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return PnmError(problem);
  const int64_t maxval = bitmap ? 1 : tokens.Number(65535);
  if (maxval < 1) return PnmError("its maximum sample value is missing or out of range");

  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return PnmError(s.error());
  const int samples = colour ? 3 : 1;
  size_t at = tokens.at() + 1;  // one white-space byte ends the header of a binary file
  const size_t sample_bytes = maxval > 255 ? 2 : 1;
  if (binary) {
    const size_t row = bitmap ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * samples * sample_bytes;
    if (tokens.at() >= bytes.size() || bytes.size() - at < row * static_cast<size_t>(height)) {
      return PnmError("its pixel data ends early");
    }
  }
  auto read = [&]() -> int64_t {  // the next sample of a grey map or pixmap
    if (!binary) return tokens.Number(maxval);
    int64_t v = static_cast<uint8_t>(bytes[at++]);
    if (sample_bytes == 2) v = v << 8 | static_cast<uint8_t>(bytes[at++]);
    return v <= maxval ? v : maxval;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint16_t* p = picture.Pixel(x, y);
      if (bitmap) {
        int bit = 0;
        if (binary) {
          bit = (static_cast<uint8_t>(bytes[at + static_cast<size_t>(x) / 8]) >> (7 - x % 8)) & 1;
        } else if ((bit = tokens.Bit()) < 0) {
          return PnmError("its pixel data ends early");
        }
        p[0] = p[1] = p[2] = bit ? 0 : 65535;  // 1 is black
      } else {
        int64_t v[3];
        for (int c = 0; c < samples; ++c) {
          if ((v[c] = read()) < 0) return PnmError("its pixel data ends early");
        }
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(v[colour ? c : 0] * 65535 / maxval);
      }
      p[3] = 65535;
    }
    if (bitmap && binary) at += (static_cast<size_t>(width) + 7) / 8;
  }
  return picture;
}
