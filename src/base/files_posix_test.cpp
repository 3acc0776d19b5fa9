// Native-only file behaviour: a real full disk, through the kernel's /dev/full.
#include <gtest/gtest.h>

#include "base/files.h"

namespace {

TEST(FilesPosix, AFullDiskIsToldApartFromOtherWriteFailures) {
  auto full = AppendFile::Open("/dev/full");
  ASSERT_TRUE(full.ok()) << full.error();
  const Status written = full->Write("bytes");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(full->disk_full());
  EXPECT_NE(written.error().find("/dev/full"), std::string::npos) << written.error();
  EXPECT_NE(written.error().find("space"), std::string::npos) << written.error();
}

}  // namespace
