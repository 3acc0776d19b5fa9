// The in-memory picture of picture files (attachments, files a task names,
// copies the user saves): 16 bits per channel, RGBA, rows top-down, and the
// steps the writers share. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "screen/bgra_frame.h"

// Bounds for every picture decoded from a file: a hostile header may declare
// any size, so nothing is allocated before the size passes these checks.
// 40 megapixels at 8 bytes a pixel is 320 MiB, the most one picture may take.
constexpr int kMaxPictureSide = 30000;
constexpr int64_t kMaxPicturePixels = 40'000'000;

struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> pixels;  // red, green, blue, alpha per pixel; alpha 65535 is opaque

  // Sizes the picture to w x h (transparent black); fails past the bounds.
  Status Resize(int w, int h);
  bool empty() const { return width <= 0 || height <= 0; }
  uint16_t* Pixel(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint16_t* Pixel(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  // Stores an 8-bit colour, each channel widened as v * 257.
  void Set8(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    uint16_t* p = Pixel(x, y);
    p[0] = static_cast<uint16_t>(r * 257);
    p[1] = static_cast<uint16_t>(g * 257);
    p[2] = static_cast<uint16_t>(b * 257);
    p[3] = static_cast<uint16_t>(a * 257);
  }
};

// Why a declared size may not be decoded, or "" when it may.
std::string PictureSizeProblem(int64_t width, int64_t height);

// True when any pixel's alpha is below 65535.
bool HasTransparency(const RgbaPicture& picture);
// Lays every partly transparent pixel over white; alpha becomes opaque.
void FlattenOnWhite(RgbaPicture& picture);
// The picture centred on a square canvas and scaled to n x n with an exact box
// filter in premultiplied colour, for icon entries.
RgbaPicture SquareIcon(const RgbaPicture& picture, int n);

// 8-bit BGRA (each channel's high byte), for the JPEG encoder and the
// system's encoders; and back, each channel widened.
BgraFrame ToBgra(const RgbaPicture& picture);
RgbaPicture FromBgra(ConstBgraView view);
// The picture laid over white as 8-bit BGRA: the pixels of FlattenOnWhite and
// then ToBgra, in one pass and leaving the picture as it is (a second pass
// over a 12-megapixel picture's 96 MB is most of what converting it costs).
BgraFrame FlattenedBgra(const RgbaPicture& picture);
// One pixel of it: 16-bit channels laid over white, then narrowed into `bgra`.
inline void StoreOnWhite(uint8_t* bgra, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  if (a == 65535) {
    bgra[0] = static_cast<uint8_t>(b >> 8);
    bgra[1] = static_cast<uint8_t>(g >> 8);
    bgra[2] = static_cast<uint8_t>(r >> 8);
  } else {
    const uint64_t white = uint64_t{65535} * (65535 - a);
    bgra[0] = static_cast<uint8_t>((uint64_t{b} * a + white) / 65535 >> 8);
    bgra[1] = static_cast<uint8_t>((uint64_t{g} * a + white) / 65535 >> 8);
    bgra[2] = static_cast<uint8_t>((uint64_t{r} * a + white) / 65535 >> 8);
  }
  bgra[3] = 255;
}
