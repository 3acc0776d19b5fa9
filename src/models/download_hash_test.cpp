/*
 * Checks that the threaded hash equals a one-shot SHA-256 however the input is split, and that
 * dropping the hash with blocks still queued returns.
 */
#include "models/download_hash.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace {

TEST(BackgroundSha256, DigestEqualsTheDirectOneWhateverThePieces) {
  std::string bytes(5 * (1 << 20) + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The input is split into pieces of one block, pieces smaller than a block, an odd size that
  // straddles blocks, and everything at once.
  for (const size_t piece : {size_t{1} << 20, size_t{65536}, size_t{1000003}, bytes.size()}) {
    SCOPED_TRACE(piece);
    BackgroundSha256 hash;
    for (size_t at = 0; at < bytes.size(); at += piece) hash.Update(std::string_view(bytes).substr(at, piece));
    const Result<std::string> digest = hash.FinishHex();
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, Sha256Hex(bytes));
  }
  BackgroundSha256 empty;
  EXPECT_EQ(empty.FinishHex().value_or(""), Sha256Hex(""));
}

TEST(BackgroundSha256, AnAbandonedHashEndsWithoutItsDigest) {
  // A cancelled download drops its hash with blocks still queued.
  BackgroundSha256 hash;
  // Nine blocks exceed the four that may wait, so Update itself waits on the hashing thread before
  // the destructor runs.
  hash.Update(std::string(9u << 20, 'x'));
}

}  // namespace
