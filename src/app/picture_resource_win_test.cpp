// The pictures built into agent.exe, read from the program file the way the
// splash reads them from itself.
#include "app/picture_resource.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/text.h"
#include "base/win_include.h"

namespace {

class AgentResources : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = Utf8ToWide(SiblingProgramPath("agent"));
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "agent.exe cannot be opened (error " << GetLastError() << ")";
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(AgentResources, SplashPictureDecodesWithItsAlpha) {
  auto bytes = ReadDataResource(module_, "SPLASH");
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(bytes->compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  auto picture = DecodePicture(*bytes);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->width, 560);
  EXPECT_EQ(picture->height, 320);
  // B, G, R, A: the corners are clear (the card has round corners and a
  // shadow margin), the card itself is opaque and dark, the emblem's ring
  // (left of the title) is coloured.
  EXPECT_EQ(picture->View().Pixel(0, 0)[3], 0);
  EXPECT_EQ(picture->View().Pixel(559, 319)[3], 0);
  const uint8_t* card = picture->View().Pixel(300, 260);
  EXPECT_EQ(card[3], 255);
  EXPECT_LT(card[0] + card[1] + card[2], 3 * 60);
  const uint8_t* ring = picture->View().Pixel(112, 106);  // top of the ring
  EXPECT_EQ(ring[3], 255);
  EXPECT_GT(std::max({ring[0], ring[1], ring[2]}) - std::min({ring[0], ring[1], ring[2]}), 80);
}

TEST_F(AgentResources, ApplicationIconIsThere) {
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
}

TEST(PictureDecoding, RefusesWhatIsNoPicture) {
  EXPECT_FALSE(DecodePicture("").ok());
  EXPECT_FALSE(DecodePicture("\x89PNG\r\n\x1a\nnot really").ok());
  EXPECT_FALSE(ReadDataResource(nullptr, "NO_SUCH_PICTURE").ok());
}

}  // namespace
