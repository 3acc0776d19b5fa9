// Loading and the save-a-copy converter over the gradient picture (with its
// transparent columns), saved from a PNG source and loaded back.
#include "screen/picture_files.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "screen/jpeg_codec.h"
#include "screen/picture_file_test_support.h"
#include "screen/picture_readers.h"
#include "screen/picture_writers.h"

namespace {

class SaveCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = JoinPath(folder_.path(), "source.png");
    WriteGradientPng(source_);
  }
  std::string Target(const std::string& name) const { return JoinPath(folder_.path(), name); }

  ScratchFolder folder_;
  std::string source_;
};

// The average 8-bit colour of the 16 x 16 block at (x, y).
std::array<double, 3> BlockAverage(const RgbaPicture& picture, int x0, int y0) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y0 + 16; ++y) {
    for (int x = x0; x < x0 + 16; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += picture.Pixel(x, y)[c] / 257.0;
    }
  }
  for (double& v : sum) v /= 256;
  return sum;
}

struct Loaded {
  const char* extension;
  bool transparent;  // keeps the transparent columns (else they are white)
};

// The formats the program both writes and reads itself (GIF, JPEG XR, XPM
// and TIFF involve the system's imaging component and are loaded back on
// Windows).
constexpr Loaded kOwnWriters[] = {{".png", true},  {".jpg", false}, {".psd", true},
                                  {".bmp", false}, {".dib", false}, {".tga", false}, {".pcx", false},
                                  {".ppm", false}, {".pgm", false}, {".pbm", false}};

TEST_F(SaveCopy, EachFormatLoadsBackWithItsColoursAndTransparency) {
  for (const Loaded& f : kOwnWriters) {
    SCOPED_TRACE(f.extension);
    const std::string target = Target(std::string("copy") + f.extension);
    ASSERT_EQ(SaveCopyAs(source_, target), "");
    auto picture = LoadPicture(target);
    ASSERT_TRUE(picture.ok()) << picture.error();
    ASSERT_EQ(picture->width, 300);
    ASSERT_EQ(picture->height, 200);
    const uint16_t* left = picture->Pixel(10, 100);
    if (f.transparent) {
      EXPECT_EQ(left[3], 0);
    } else {
      EXPECT_EQ(left[3], 65535);
      if (std::string(f.extension) != ".pbm" && std::string(f.extension) != ".pgm") {
        EXPECT_GE(left[0], 60001);
        EXPECT_GE(left[1], 60001);
      }
    }
    if (std::string(f.extension) == ".pbm" || std::string(f.extension) == ".pgm") continue;
    const auto average = BlockAverage(*picture, 280, 0);
    EXPECT_NEAR(average[0], 246, 11);
    EXPECT_NEAR(average[1], 128, 11);
    EXPECT_NEAR(average[2], 9, 11);
  }
}

TEST_F(SaveCopy, IconsHoldTheSizesThePictureReaches) {
  struct Case {
    int w, h;
    std::vector<int> ico_sizes;
    std::vector<std::string> icns_types;
  } cases[] = {{10, 10, {16}, {"icp4"}},
               {100, 80, {16, 24, 32, 48, 64}, {"icp4", "icp5", "icp6", "ic11", "ic12"}},
               {300, 200, {16, 24, 32, 48, 64, 128, 256}, {"icp4", "icp5", "icp6", "ic07", "ic08", "ic11", "ic12", "ic13"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const RgbaPicture picture = GradientPicture(c.w, c.h, true);
    std::string ico;
    ASSERT_TRUE(WriteIco(picture, ico).ok());
    ASSERT_GE(ico.size(), 6u);
    ASSERT_EQ(static_cast<uint8_t>(ico[4]), c.ico_sizes.size());
    for (size_t i = 0; i < c.ico_sizes.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(ico[6 + 16 * i]), c.ico_sizes[i] % 256);
    }
    std::string icns;
    ASSERT_TRUE(WriteIcns(picture, icns).ok());
    ASSERT_EQ(icns.substr(0, 4), "icns");
    const uint32_t length = static_cast<uint8_t>(icns[4]) << 24 | static_cast<uint8_t>(icns[5]) << 16 |
                            static_cast<uint8_t>(icns[6]) << 8 | static_cast<uint8_t>(icns[7]);
    EXPECT_EQ(length, icns.size());
    std::vector<std::string> types;
    std::map<std::string, std::string> data;
    for (size_t at = 8; at + 8 <= icns.size();) {
      const uint32_t size = static_cast<uint8_t>(icns[at + 4]) << 24 | static_cast<uint8_t>(icns[at + 5]) << 16 |
                            static_cast<uint8_t>(icns[at + 6]) << 8 | static_cast<uint8_t>(icns[at + 7]);
      ASSERT_GE(size, 8u);
      types.push_back(icns.substr(at, 4));
      data[types.back()] = icns.substr(at + 8, size - 8);
      at += size;
    }
    EXPECT_EQ(types, c.icns_types);
    // Entries of one pixel size share their PNG, and each PNG reads back at its size.
    if (data.count("ic11")) {
      EXPECT_EQ(data["ic11"], data["icp5"]);
    }
    if (data.count("ic12")) {
      EXPECT_EQ(data["ic12"], data["icp6"]);
    }
    auto first = DecodePng(data["icp4"]);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->width, 16);
  }
}

TEST_F(SaveCopy, SameRowCopiesAndUnknownFormatsAreRefused) {
  const std::string jpeg_source = Target("photo.jpeg");
  std::string jpeg;
  ASSERT_TRUE(EncodeJpeg(ToBgra(GradientPicture(40, 30, false)).View(), 80, jpeg).ok());
  ASSERT_TRUE(WriteFileAtomic(jpeg_source, jpeg).ok());
  ASSERT_EQ(SaveCopyAs(jpeg_source, Target("photo.JPG")), "");
  EXPECT_EQ(ReadFileBytes(Target("photo.JPG")).value_or(""), jpeg);

  EXPECT_EQ(SaveCopyAs(source_, Target("copy.webp")), "Quavel cannot write .webp files.");
  EXPECT_FALSE(FileExists(Target("copy.webp")));
  EXPECT_EQ(SaveCopyAs(Target("missing.png"), Target("copy.bmp")), "This picture could not be read.");
  EXPECT_EQ(SaveCopyAs(source_, JoinPath(Target("no-such-folder"), "copy.bmp")).rfind("Could not write the file: ", 0),
            0u);
}

TEST(PictureToJpeg, FlattensOnWhiteAndWritesABaselineJpeg) {
  ScratchFolder folder;
  const std::string source = JoinPath(folder.path(), "in.png");
  const std::string target = JoinPath(folder.path(), "agent_image.jpg");
  WriteGradientPng(source);
  ASSERT_TRUE(PictureToJpeg(source, target, 50).ok());
  auto bytes = ReadFileBytes(target);
  ASSERT_TRUE(bytes.ok());
  auto frame = DecodeJpeg(*bytes);
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame->width, 300);
  const uint8_t* left = frame->View().Pixel(10, 100);  // transparent in the source: white now
  EXPECT_GE(left[2], 235);
  EXPECT_GE(left[1], 235);
  EXPECT_FALSE(PictureToJpeg(JoinPath(folder.path(), "none.png"), target, 50).ok());
}

TEST(PictureToJpeg, TakesNoShortcutThatChangesPixels) {
  // The one-pass flattening gives what flattening and narrowing give, for
  // every alpha and colours across the range (16-bit values included).
  RgbaPicture picture;
  ASSERT_TRUE(picture.Resize(256, 64).ok());
  uint32_t state = 7;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint16_t* p = picture.Pixel(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>((state = state * 1664525u + 1013904223u) >> 16);
      p[3] = static_cast<uint16_t>(y == 0 ? x * 257 : (state >> 8) & 0xFFFF);
    }
  }
  RgbaPicture flattened = picture;
  FlattenOnWhite(flattened);
  EXPECT_EQ(FlattenedBgra(picture).bytes, ToBgra(flattened).bytes);

  // JPEG and PNG sources go straight from their reader to the encoder: the
  // result is the JPEG the general way (load 16-bit, flatten, narrow) writes,
  // byte for byte, for every kind of PNG. Files our reader leaves to the
  // system (interlaced, a PNG named .jpg) go the general way and agree too.
  ScratchFolder folder;
  const std::string disguised = JoinPath(folder.path(), "disguised.jpg");
  const std::string target = JoinPath(folder.path(), "agent_image.jpg");
  WriteGradientPng(disguised);
  for (const std::string& source :
       {PictureFixture("rgb.jpg"), PictureFixture("rgb-progressive.jpg"), PictureFixture("rgba.png"),
        PictureFixture("rgba-16bit.png"), PictureFixture("rgb-palette.png"), PictureFixture("rgb-grey.png"),
        PictureFixture("rgb-interlaced.png"), disguised}) {
    SCOPED_TRACE(source);
    auto loaded = LoadPicture(source);
    if (!loaded.ok()) {  // natively, where no system reader takes what ours leaves
      EXPECT_FALSE(PictureToJpeg(source, target, 50).ok()) << loaded.error();
      continue;
    }
    FlattenOnWhite(*loaded);
    std::string general;
    ASSERT_TRUE(EncodeJpeg(ToBgra(*loaded).View(), 50, general).ok());
    ASSERT_TRUE(PictureToJpeg(source, target, 50).ok());
    EXPECT_TRUE(ReadFileBytes(target).value_or("") == general);
  }
}

}  // namespace
