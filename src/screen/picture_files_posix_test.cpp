// The save-a-copy formats read back by ImageMagick, a reader no one here
// wrote: size, the colour of a block and the transparent columns.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "screen/picture_file_test_support.h"
#include "screen/picture_files.h"
#include "screen/picture_writers.h"

namespace {

// Runs the program and returns what it printed. A launch failure or a non-zero exit is recorded as
// a test failure, and the result is empty when the program could not run.
std::string ImageMagick(const std::vector<std::string>& arguments) {
  auto run = RunProgram(arguments);
  EXPECT_TRUE(run.ok()) << arguments[0];
  if (!run.ok()) return {};
  EXPECT_EQ(run->exit_code, 0) << run->output;
  return run->output;
}

TEST(SaveCopyReadByImageMagick, SizesColoursAndTransparency) {
  ScratchFolder folder;
  const std::string source = JoinPath(folder.path(), "source.png");
  WriteGradientPng(source);
  struct Case {
    const char* extension;
    const char* frame;  // which frame ImageMagick reads ("" the first)
    int size_w, size_h;
    bool transparent;  // the left columns stay transparent (else white)
    bool colour;       // the block at (280, 0) keeps its colour
  } cases[] = {
      {".png", "", 300, 200, true, true},   {".jpg", "", 300, 200, false, true},  {".psd", "[0]", 300, 200, true, true},
      {".tif", "", 300, 200, true, true},   {".bmp", "", 300, 200, false, true},  {".tga", "", 300, 200, false, true},
      {".pcx", "", 300, 200, false, true},  {".ppm", "", 300, 200, false, true},  {".pgm", "", 300, 200, false, false},
      {".pbm", "", 300, 200, false, false}, {".ico", "[6]", 256, 256, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string target = JoinPath(folder.path(), std::string("copy") + c.extension);
    ASSERT_EQ(SaveCopyAs(source, target), "");
    // The frame suffix uses ImageMagick's syntax for choosing one image from a file that holds
    // several.
    const std::string file = target + c.frame;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d %d", c.size_w, c.size_h);
    EXPECT_EQ(ImageMagick({"/usr/bin/identify", "-format", "%w %h", file}), expected);
    // The pixel and block checks assume the 300 x 200 layout, so the icon case stops after its
    // size check.
    if (c.size_w != 300) continue;
    // Pixel (10, 100) lies in the leftmost sixth. Formats that keep alpha report it as alpha 0 and
    // red 0; flattened formats report it as opaque white.
    const std::string alpha = ImageMagick({"/usr/bin/convert", file, "-format", "%[fx:int(255*p{10,100}.a+0.5)] %[fx:int(255*p{10,100}.r+0.5)]", "info:"});
    EXPECT_EQ(alpha, c.transparent ? "0 0" : "255 255") << alpha;
    // Grey and bitmap formats drop colour, so they stop after the transparency check.
    if (!c.colour) continue;
    // The 16 x 16 block at x 280 to 295, y 0 to 15 is averaged to one pixel. The gradient there
    // gives red 287.5 * 255 / 299 ≈ 245, green 128 and blue 7.5 * 255 / 199 ≈ 9.6, all within 11
    // of the expected values.
    const std::string block = ImageMagick({"/usr/bin/convert", file, "-crop", "16x16+280+0", "-scale", "1x1!", "-format",
                                   "%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]", "info:"});
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(block.c_str(), "%d %d %d", &r, &g, &b), 3) << block;
    EXPECT_NEAR(r, 246, 11);
    EXPECT_NEAR(g, 128, 11);
    EXPECT_NEAR(b, 9, 11);
  }
}

}  // namespace
