// The program's own readers against files ImageMagick made (fixture
// "pictures"), and against damaged and hostile files.
#include "screen/picture_readers.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "base/files.h"
#include "screen/picture_file_test_support.h"
#include "screen/picture_files.h"

namespace {

struct Fixture {
  const char* name;
  bool transparent;  // made from the picture with transparent columns
  bool grey;
  int max_error;     // largest colour difference allowed (8-bit terms)
  double mean_error;
};

// Each format's loss: lossless files agree to rounding; palettes, JPEG and
// grey conversions (ImageMagick's luma differs a little from ours) less so.
constexpr Fixture kFixtures[] = {
    {"rgba.png", true, false, 1, 1},          {"rgba-16bit.png", true, false, 1, 1},
    {"rgb.png", false, false, 1, 1},          {"rgb-palette.png", false, false, 40, 8},
    {"rgb-grey.png", false, true, 12, 6},       {"rgb.jpg", false, false, 24, 2},
    {"rgb-progressive.jpg", false, false, 24, 2}, {"rgb.bmp", false, false, 1, 1},
    {"rgba.bmp", true, false, 1, 1},          {"rgb-palette.bmp", false, false, 40, 8},
    {"rgb.tga", false, false, 1, 1},          {"rgba.tga", true, false, 1, 1},
    {"rgba-rle.tga", true, false, 1, 1},      {"rgb.pcx", false, false, 1, 1},
    {"rgb.ppm", false, false, 1, 1},          {"rgb-plain.ppm", false, false, 1, 1},
    {"rgb-16bit.ppm", false, false, 1, 1},    {"rgb.pgm", false, true, 12, 6},
    {"rgb.psd", false, false, 1, 1},          {"rgba.psd", true, false, 1, 1},
    {"rgb-raw.psd", false, false, 1, 1},      {"rgba.xpm", true, false, 40, 8},
    {"rgb.xwd", false, false, 1, 1},
};

TEST(PictureReaders, ReadImageMagickFilesPixelByPixel) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    auto bytes = ReadFileBytes(PictureFixture(f.name));
    ASSERT_TRUE(bytes.ok()) << bytes.error() << " (made by testing/pictures/make_pictures.sh)";
    // The format's own reader, not the fallback: LoadPicture would hide a
    // reader failure behind the imaging component on Windows.
    auto picture = DecodeWithReader(ReaderForExtension(PictureExtensionOf(f.name)), *bytes);
    ASSERT_TRUE(picture.ok()) << picture.error();
    ASSERT_EQ(picture->width, 300);
    ASSERT_EQ(picture->height, 200);
    const Likeness likeness = CompareWithGradient(*picture, f.transparent, f.grey);
    EXPECT_LE(likeness.max_error, f.max_error);
    EXPECT_LE(likeness.mean_error, f.mean_error);
  }
}

TEST(PictureReaders, BitmapsAreBlackAndWhiteAndFollowTheGradient) {
  for (const char* name : {"rgb.pbm", "rgb-plain.pbm"}) {
    SCOPED_TRACE(name);
    auto picture = LoadPicture(PictureFixture(name));
    ASSERT_TRUE(picture.ok()) << picture.error();
    int64_t white = 0;
    for (size_t i = 0; i < picture->pixels.size(); i += 4) {
      const uint16_t v = picture->pixels[i];
      ASSERT_TRUE(v == 0 || v == 65535) << i;
      white += v == 65535;
    }
    // The gradient's luma is dark at the left and light at the right.
    const double share = static_cast<double>(white) / (300 * 200);
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.7);
    EXPECT_EQ(picture->Pixel(0, 0)[0], 0);
    EXPECT_EQ(picture->Pixel(299, 199)[0], 65535);
  }
}

std::string PngChunk(const char* type, const std::string& body) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(body.size() >> s);
  out += type;
  out += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4));
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(crc >> s);
  return out;
}

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG of w x h RGB pixels whose data inflates to `raw_bytes` zero bytes.
std::string ZeroPng(uint32_t w, uint32_t h, size_t raw_bytes) {
  std::string raw(raw_bytes, '\0');
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 9),
            Z_OK);
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", Be32(w) + Be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

std::string Le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }

TEST(PictureReaders, HostileFilesGetAReason) {
  struct Case {
    const char* what;
    PictureReader reader;
    std::string bytes;
    const char* reason;  // part of the error text
  };
  const std::string huge_bmp = "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(100000) + Le32(100000) +
                               Le16(1) + Le16(24) + std::string(24, '\0');
  const std::string huge_tga = std::string("\0\0\2", 3) + std::string(9, '\0') + Le16(65535) + Le16(65535) + "\x18\x20";
  const std::string huge_psd = std::string("8BPS\0\1", 6) + std::string(6, '\0') + std::string("\0\3", 2) +
                               Be32(29000) + Be32(29000) + std::string("\0\x08\0\x03", 4);
  const std::vector<Case> cases = {
      {"PNG of 100000 x 100000", PictureReader::kPng, ZeroPng(100000, 100000, 16), "more than this program opens"},
      {"BMP of 100000 x 100000", PictureReader::kBmp, huge_bmp, "more than this program opens"},
      {"Targa of 65535 x 65535", PictureReader::kTarga, huge_tga, "more than this program opens"},
      {"PSD of 29000 x 29000", PictureReader::kPsd, huge_psd, "more than this program opens"},
      {"Netpbm of 99999 x 99999", PictureReader::kNetpbm, "P6\n99999 99999\n255\n", "no valid size"},
      {"Netpbm of 20000 x 20000", PictureReader::kNetpbm, "P6\n20000 20000\n255\n", "more than this program opens"},
      {"XPM of 30000 x 30000", PictureReader::kXpm, "/* XPM */ \"30000 30000 1 1\" \". c #000000\"", "more than"},
      {"PNG with too little data", PictureReader::kPng, ZeroPng(64, 64, 100), "ends early"},
      {"not a PNG", PictureReader::kPng, "GIF89a", "signature"},
      {"empty JPEG", PictureReader::kJpeg, "", "JPEG"},
      {"XPM colour it lacks", PictureReader::kXpm, "/* XPM */ \"2 1 1 1\" \". c #000000\" \".x\"", "does not define"},
      {"PCX with 4 bits", PictureReader::kPcx, std::string("\x0A\x05\x01\x04", 4) + std::string(124, '\0'), "not supported"},
      {"XWD not version 7", PictureReader::kXwd, std::string(100, '\0'), "version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto picture = DecodeWithReader(c.reader, c.bytes);
    ASSERT_FALSE(picture.ok());
    EXPECT_NE(picture.error().find(c.reason), std::string::npos) << picture.error();
  }
}

TEST(PictureReaders, DecompressionBombStopsAtTheDeclaredSize) {
  // 64 x 64 pixels declared, 256 MiB of zeros behind them in a quarter of a
  // megabyte: only the declared rows are inflated.
  const std::string bomb = ZeroPng(64, 64, size_t{256} << 20);
  ASSERT_LT(bomb.size(), 1u << 20);
  auto picture = DecodePng(bomb);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->width, 64);
}

TEST(PictureReaders, TruncatedFilesGetAReason) {
  // Every own-reader fixture cut at a third of its length (the rows end
  // early); JPEG is left out: its decoder fills a cut picture with grey, which
  // is a picture, not a crash.
  for (const Fixture& f : kFixtures) {
    if (ReaderForExtension(PictureExtensionOf(f.name)) == PictureReader::kJpeg) continue;
    SCOPED_TRACE(f.name);
    auto bytes = ReadFileBytes(PictureFixture(f.name));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    for (size_t cut : {bytes->size() / 3, size_t{10}, size_t{0}}) {
      SCOPED_TRACE(cut);
      auto picture = DecodeWithReader(ReaderForExtension(PictureExtensionOf(f.name)), bytes->substr(0, cut));
      ASSERT_FALSE(picture.ok());
      EXPECT_FALSE(picture.error().empty());
    }
  }
}

}  // namespace
