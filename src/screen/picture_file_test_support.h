// Helpers for the picture-file tests: the gradient picture the tests and the
// fixture script (testing/pictures/make_pictures.sh) both describe, and a
// pixel-by-pixel comparison with it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "screen/picture.h"
#include "screen/picture_writers.h"

// The folder the fixture script filled (the CTest fixture "pictures").
inline std::string PictureFixture(const std::string& name) {
  std::string dir = AGENT_PICTURE_DIR;
  return JoinPath(dir, name);
}

// 300 x 200 (or any size): red rises left to right, green is half, blue
// rises top to bottom; with `transparent_columns`, the leftmost 1/6 of the
// columns are fully transparent.
inline RgbaPicture GradientPicture(int w, int h, bool transparent_columns) {
  RgbaPicture picture;
  EXPECT_TRUE(picture.Resize(w, h).ok());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint16_t* p = picture.Pixel(x, y);
      p[0] = static_cast<uint16_t>(x * 65535 / (w - 1));
      p[1] = 32768;
      p[2] = static_cast<uint16_t>(y * 65535 / (h - 1));
      p[3] = transparent_columns && x < w / 6 ? 0 : 65535;
    }
  }
  return picture;
}

// Writes the 300 x 200 gradient with its transparent columns as a PNG at
// `path`, the source the save-a-copy tests convert.
inline void WriteGradientPng(const std::string& path) {
  std::string png;
  ASSERT_TRUE(WritePng(GradientPicture(300, 200, true), png).ok());
  ASSERT_TRUE(WriteFileAtomic(path, png).ok());
}

struct Likeness {
  int max_error = 0;  // largest difference of a colour channel, 8-bit terms
  double mean_error = 0;
};

// Compares the 8-bit colour of `picture` with the gradient of its size at
// every opaque pixel; `grey` compares with the gradient's luma instead and
// checks the channels are equal. Pixels beside the transparent edge are left
// out (resampled fixtures blend them). Alpha must match where it is clear.
inline Likeness CompareWithGradient(const RgbaPicture& picture, bool transparent_columns, bool grey) {
  Likeness out;
  double sum = 0;
  int64_t count = 0;
  const int edge = picture.width / 6;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint16_t* p = picture.Pixel(x, y);
      if (transparent_columns && std::abs(x - edge) <= 2) continue;
      if (transparent_columns && x < edge) {
        if (p[3] != 0) out.max_error = 255;  // transparency lost
        continue;
      }
      if (p[3] != 65535) out.max_error = 255;
      const double r = x * 255.0 / (picture.width - 1), g = 128, b = y * 255.0 / (picture.height - 1);
      double expected[3] = {r, g, b};
      if (grey) {
        const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        expected[0] = expected[1] = expected[2] = luma;
        if (p[0] != p[1] || p[1] != p[2]) out.max_error = 255;
      }
      for (int c = 0; c < 3; ++c) {
        const int error = static_cast<int>(std::lround(std::abs((p[c] >> 8) - expected[c])));
        out.max_error = std::max(out.max_error, error);
        sum += error;
        ++count;
      }
    }
  }
  out.mean_error = count ? sum / count : 255;
  return out;
}
