#include "base/random_bytes.h"

#include <gtest/gtest.h>

#include <set>

TEST(RandomBytes, GivesTheAskedSizeAndDrawsDiffer) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{32}, size_t{4096}}) {
    SCOPED_TRACE(size);
    Result<std::string> bytes = RandomBytes(size);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->size(), size);
  }
  // A constant or a stuck source shows as repeats among 32-byte draws.
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    Result<std::string> bytes = RandomBytes(32);
    ASSERT_TRUE(bytes.ok());
    seen.insert(*bytes);
  }
  EXPECT_EQ(seen.size(), 16u);
  // Not a zero fill: 4096 bytes hold many different values.
  Result<std::string> block = RandomBytes(4096);
  ASSERT_TRUE(block.ok());
  EXPECT_GT(std::set<char>(block->begin(), block->end()).size(), 200u);
}
