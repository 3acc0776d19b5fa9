/*
 * Holds the size bounds and the operations on the 16-bit RGBA picture that readers and writers
 * share. Resize checks a size with PictureSizeProblem before it allocates anything. FlattenOnWhite
 * lays partly transparent pixels over white in place. FlattenedBgra does the same pixel by pixel
 * while narrowing, and leaves the picture untouched. SquareIcon centres the picture on a
 * premultiplied square canvas and shrinks it with two box-filter passes, first along rows and then
 * down columns. Narrow converts to 8-bit BGRA row by row with a store function for each pixel, and
 * FromBgra widens back.
 */
#include "screen/picture.h"

#include <algorithm>
#include <cmath>
#include <new>

// The product is taken in 64 bits, so 30000 x 30000 (900 million) is compared without overflow and
// rejected; the message divides the pixel bound by a million to give whole megapixels.
std::string PictureSizeProblem(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) {
    return "it declares an empty size (" + std::to_string(width) + "x" + std::to_string(height) + ")";
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    return "it declares " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels, more than this program opens (" + std::to_string(kMaxPicturePixels / 1'000'000) +
           " megapixels, " + std::to_string(kMaxPictureSide) + " on a side)";
  }
  return {};
}

Status RgbaPicture::Resize(int w, int h) {
  if (std::string problem = PictureSizeProblem(w, h); !problem.empty()) return MakeError(problem);
  try {
    // The buffer starts zeroed, which is transparent black; width and height change only after it
    // is sized, so a failed Resize leaves them as they were.
    pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  } catch (const std::bad_alloc&) {
    return MakeError("there is not enough memory for " + std::to_string(w) + "x" + std::to_string(h) + " pixels");
  }
  width = w;
  height = h;
  return {};
}

bool HasTransparency(const RgbaPicture& picture) {
  // Alpha is every fourth sample, starting at index 3.
  for (size_t i = 3; i < picture.pixels.size(); i += 4) {
    if (picture.pixels[i] < 65535) return true;
  }
  return false;
}

void FlattenOnWhite(RgbaPicture& picture) {
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    // Alpha is widened to 64 bits so that channel times alpha, up to about 4.3 billion, cannot
    // overflow.
    const uint64_t a = picture.pixels[i + 3];
    if (a >= 65535) continue;
    for (size_t c = 0; c < 3; ++c) {
      // Colour times alpha plus white times the rest: channel 0 at alpha 32768 becomes 65535 *
      // 32767 / 65535 = 32767, a mid grey.
      picture.pixels[i + c] = static_cast<uint16_t>((picture.pixels[i + c] * a + 65535 * (65535 - a)) / 65535);
    }
    picture.pixels[i + 3] = 65535;
  }
}

namespace {

// One separable pass of the exact box filter: `in` holds `lines` lines of
// `from` samples (4 channels each, `step` apart between samples and `line`
// between lines); `out` gets `to` samples per line in the same layout.
void BoxPass(const std::vector<double>& in, std::vector<double>& out, int lines, int from, int to, bool along_rows) {
  // Each output sample covers the span [x*f, x*f+f) of the input and averages it, weighting each
  // input sample by its overlap. For 3 to 2, f is 1.5: output 0 takes all of sample 0 and half of
  // sample 1, and the sum is divided by 1.5.
  const double f = static_cast<double>(from) / to;
  for (int l = 0; l < lines; ++l) {
    for (int x = 0; x < to; ++x) {
      const double start = x * f;
      const double end = start + f;
      double sum[4] = {0, 0, 0, 0};
      // The span is clamped to the last input sample, since its end may round past it.
      const int last = std::min(static_cast<int>(std::ceil(end)) - 1, from - 1);
      for (int k = static_cast<int>(std::floor(start)); k <= last; ++k) {
        const double overlap = std::min<double>(k + 1, end) - std::max<double>(k, start);
        if (overlap <= 0) continue;
        // Along rows the buffer is line-major; otherwise the sample is the outer index. The column
        // pass therefore reads the row-major s x n buffer of the first pass and writes a row-major
        // n x n one.
        const size_t at = along_rows ? (static_cast<size_t>(l) * from + k) * 4 : (static_cast<size_t>(k) * lines + l) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += in[at + c] * overlap;
      }
      const size_t to_at = along_rows ? (static_cast<size_t>(l) * to + x) * 4 : (static_cast<size_t>(x) * lines + l) * 4;
      for (int c = 0; c < 4; ++c) out[to_at + c] = sum[c] / f;
    }
  }
}

// Rounds to the nearest value and clamps it to 0..65535.
uint16_t Clamp16(double v) { return static_cast<uint16_t>(std::clamp(std::round(v), 0.0, 65535.0)); }

}  // namespace

RgbaPicture SquareIcon(const RgbaPicture& picture, int n) {
  const int s = std::max(picture.width, picture.height);
  // Premultiplied canvas, channels in 0..1; empty parts are transparent black.
  std::vector<double> canvas(static_cast<size_t>(s) * s * 4, 0.0);
  // For 300 x 200, s is 300 and oy is 50, so canvas rows 0 to 49 and 250 to 299 stay transparent.
  const int ox = (s - picture.width) / 2;
  const int oy = (s - picture.height) / 2;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint16_t* p = picture.Pixel(x, y);
      // Colour is premultiplied by alpha so that transparent pixels add nothing to the averages.
      const double a = p[3] / 65535.0;
      double* c = &canvas[(static_cast<size_t>(y + oy) * s + x + ox) * 4];
      c[0] = p[0] / 65535.0 * a;
      c[1] = p[1] / 65535.0 * a;
      c[2] = p[2] / 65535.0 * a;
      c[3] = a;
    }
  }
  std::vector<double> columns(static_cast<size_t>(s) * n * 4);
  BoxPass(canvas, columns, s, s, n, true);  // s rows x n columns
  std::vector<double> square(static_cast<size_t>(n) * n * 4);
  BoxPass(columns, square, n, s, n, false);  // then the rows, per column

  RgbaPicture out;
  out.width = n;
  out.height = n;
  out.pixels.assign(static_cast<size_t>(n) * n * 4, 0);
  for (size_t i = 0; i < static_cast<size_t>(n) * n; ++i) {
    const double a = square[i * 4 + 3];
    // Undoes the premultiplying by dividing by the averaged alpha; where no alpha remains, the
    // colour is black.
    for (int c = 0; c < 3; ++c) out.pixels[i * 4 + c] = a > 0 ? Clamp16(square[i * 4 + c] / a * 65535) : 0;
    out.pixels[i * 4 + 3] = Clamp16(a * 65535);
  }
  return out;
}

namespace {

// The picture as 8-bit BGRA, each pixel stored by store(bgra, r, g, b, a).
template <class Store>
BgraFrame Narrow(const RgbaPicture& picture, Store store) {
  BgraFrame frame;
  frame.Resize(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const uint16_t* p = picture.Pixel(0, y);
    uint8_t* q = frame.View().Row(y);
    for (int x = 0; x < picture.width; ++x, p += 4, q += 4) store(q, p[0], p[1], p[2], p[3]);
  }
  return frame;
}

}  // namespace

BgraFrame ToBgra(const RgbaPicture& picture) {
  return Narrow(picture, [](uint8_t* q, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    // Narrowing keeps the high byte: 65535 gives 255, and 32896 gives 128.
    q[0] = static_cast<uint8_t>(b >> 8);
    q[1] = static_cast<uint8_t>(g >> 8);
    q[2] = static_cast<uint8_t>(r >> 8);
    q[3] = static_cast<uint8_t>(a >> 8);
  });
}

BgraFrame FlattenedBgra(const RgbaPicture& picture) { return Narrow(picture, StoreOnWhite); }

RgbaPicture FromBgra(ConstBgraView view) {
  RgbaPicture picture;
  picture.width = view.width;
  picture.height = view.height;
  picture.pixels.resize(static_cast<size_t>(view.width) * view.height * 4);
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* p = view.Row(y);
    // Set8 takes the BGRA bytes in RGB order and widens each by 257, so 255 becomes 65535.
    for (int x = 0; x < view.width; ++x, p += 4) picture.Set8(x, y, p[2], p[1], p[0], p[3]);
  }
  return picture;
}
