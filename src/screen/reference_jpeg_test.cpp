// A generator reference given in a format other than JPEG arrives as a JPEG
// of the same size, transparency laid over white.
#include "screen/reference_jpeg.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "screen/jpeg_codec.h"
#include "screen/picture_test_support.h"
#include "screen/picture_writers.h"

namespace {

TEST(ReferenceJpeg, APngReferenceBecomesAJpegOverWhite) {
  ScratchFolder folder;
  RgbaPicture picture;
  ASSERT_TRUE(picture.Resize(40, 24).ok());
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) picture.Set8(x, y, 200, 20, 20, x < 20 ? 255 : 0);
  }
  std::string png;
  ASSERT_TRUE(WritePng(picture, png).ok());
  const std::string from = JoinPath(folder.path(), "ref.png");
  const std::string to = JoinPath(folder.path(), "ref.jpg");
  ASSERT_TRUE(WriteFileAtomic(from, png).ok());

  int width = 0, height = 0;
  ASSERT_TRUE(ConvertReferenceForGenerator(from, to, width, height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 24);

  Result<std::string> jpeg = ReadFileBytes(to, 1 << 20);
  ASSERT_TRUE(jpeg.ok());
  Result<BgraFrame> decoded = DecodeJpeg(*jpeg);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  ASSERT_EQ(decoded->width, 40);
  ASSERT_EQ(decoded->height, 24);
  const uint32_t opaque = PixelRgb(decoded->View(), 5, 12);
  const uint32_t clear = PixelRgb(decoded->View(), 35, 12);
  EXPECT_GT(opaque >> 16 & 0xff, 170u);
  EXPECT_LT(opaque >> 8 & 0xff, 60u);
  for (int shift : {0, 8, 16}) EXPECT_GT(clear >> shift & 0xff, 235u) << shift;
}

}  // namespace
