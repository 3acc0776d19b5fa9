#include "screen/picture_formats.h"

#include <gtest/gtest.h>

#include "screen/picture_writers.h"

namespace {

TEST(PictureFormats, ExtensionListAndPictureFiles) {
  EXPECT_EQ(PictureExtensions(),
            "*.png;*.jpg;*.jpeg;*.jpe;*.jfif;*.bmp;*.dib;*.gif;*.tif;*.tiff;*.pcx;*.psd;*.tga;*.targa;*.pnm;*.pbm;"
            "*.pgm;*.ppm;*.xpm;*.xwd;*.webp;*.heic;*.heif;*.avif;*.jxr;*.wdp;*.ico");
  struct Case {
    const char* extension;
    bool picture;
  } cases[] = {{"PNG", true}, {".Heic", true}, {" .jpg ", true}, {"wdp", true},   {".icns", false},
               {"", false},   {".", false},    {".txt", false},  {"png.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(IsPictureFile(c.extension), c.picture);
  }
  EXPECT_EQ(ReaderForExtension(".targa"), PictureReader::kTarga);
  EXPECT_EQ(ReaderForExtension(".ico"), PictureReader::kNone);
}

TEST(PictureFormats, SaveTableFilterAndDefaults) {
  const SaveFilterChoice jpeg = SaveFilter(".JPE");
  EXPECT_EQ(jpeg.filter,
            "PNG|*.png|JPEG|*.jpg;*.jpeg;*.jpe;*.jfif|Windows icon|*.ico|macOS icon|*.icns|Photoshop|*.psd|GIF|*.gif|"
            "TIFF|*.tif;*.tiff|Bitmap|*.bmp;*.dib|JPEG XR|*.jxr;*.wdp|Targa|*.tga;*.targa|PCX|*.pcx|"
            "Netpbm|*.pnm;*.ppm;*.pgm;*.pbm|X PixMap|*.xpm");
  EXPECT_EQ(jpeg.index, 2);
  EXPECT_EQ(SaveFilter(".webp").index, 1);
  EXPECT_EQ(SaveFilter(".pbm").index, 12);
  struct Case {
    int index;
    const char* extension;
  } defaults[] = {{2, ".jpg"}, {0, ".png"}, {14, ".png"}, {13, ".xpm"}, {9, ".jxr"}};
  for (const Case& c : defaults) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(DefaultSaveExt(c.index), c.extension);
  }
  // Whole extensions only: ".jp" is inside ".jpg" but is no save format.
  EXPECT_EQ(SaveFormatIndex(".jp"), -1);
  EXPECT_EQ(SaveFormatIndex(".TIFF"), 6);
  EXPECT_FALSE(IsSaveFormat(".heic"));
}

TEST(PictureFormats, XpmCodes) {
  EXPECT_EQ(XpmCode(0), "..");
  EXPECT_EQ(XpmCode(1), ".,");
  EXPECT_EQ(XpmCode(89), ",.");
  EXPECT_EQ(XpmCode(177), ",}");  // the last code of the second row
  EXPECT_EQ(XpmCode(255), "-]");
}

}  // namespace
