// The imaging component's part of picture files: the formats only it reads
// (files ImageMagick made), and the formats written through it, loaded back.
#include "screen/picture_files.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/win_include.h"
#include "screen/picture_file_test_support.h"
#include "screen/picture_wic.h"
#include "screen/picture_writers.h"

namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(PictureFilesWic, LoadsWhatOnlyTheSystemReads) {
  struct Case {
    const char* name;
    int width, height;
    bool transparent;
    int max_error;
    double mean_error;
  } cases[] = {
      {"rgba.gif", 300, 200, true, 40, 8},
      {"rgba.tif", 300, 200, true, 1, 1},
      {"rgb-interlaced.png", 300, 200, false, 1, 1},  // our PNG reader leaves interlacing to the system
      {"rgba-small.ico", 150, 100, true, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = LoadPicture(PictureFixture(c.name));
    ASSERT_TRUE(picture.ok()) << picture.error();
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    const Likeness likeness = CompareWithGradient(*picture, c.transparent, false);
    EXPECT_LE(likeness.max_error, c.max_error);
    EXPECT_LE(likeness.mean_error, c.mean_error);
  }
  auto damaged = DecodeWithWic("GIF89a\x10\x00\x10\x00");
  ASSERT_FALSE(damaged.ok());
  EXPECT_FALSE(damaged.error().empty());
}

TEST(PictureFilesWic, WrittenFormatsLoadBack) {
  ScratchFolder folder;
  const std::string source = JoinPath(folder.path(), "source.png");
  WriteGradientPng(source);
  struct Case {
    const char* extension;
    int max_error;
    double mean_error;
  } cases[] = {{".gif", 40, 8}, {".xpm", 40, 8}, {".tif", 1, 1}, {".png", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string target = JoinPath(folder.path(), std::string("copy") + c.extension);
    ASSERT_EQ(SaveCopyAs(source, target), "");
    auto picture = LoadPicture(target);
    ASSERT_TRUE(picture.ok()) << picture.error();
    ASSERT_EQ(picture->width, 300);
    ASSERT_EQ(picture->height, 200);
    if (std::string(c.extension) == ".gif" && UnderWine()) {
      // Wine's GIF encoder has no metadata writer, so it cannot mark the
      // transparent index: only the colours are checked there.
      const uint16_t* corner = picture->Pixel(290, 5);
      EXPECT_NEAR(corner[0] >> 8, 250, 11);
      EXPECT_NEAR(corner[1] >> 8, 128, 11);
      EXPECT_NEAR(corner[2] >> 8, 6, 11);
      continue;
    }
    const Likeness likeness = CompareWithGradient(*picture, true, false);
    EXPECT_LE(likeness.max_error, c.max_error)
        << "alpha " << picture->Pixel(10, 100)[3] << " left, " << picture->Pixel(200, 100)[3] << " right; red at the right "
        << picture->Pixel(290, 100)[0] << ", mean error " << likeness.mean_error;
    EXPECT_LE(likeness.mean_error, c.mean_error);
  }
}

}  // namespace
