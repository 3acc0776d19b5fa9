/*
 * Checks DownloadErrorCategory against error texts of the download engine, and FormatSize across
 * the KB, MB and GB thresholds.
 */
#include "models/download_texts.h"

#include <gtest/gtest.h>

namespace {

// Upper case matches too, as in "STATUS CODE: 50". "Connection Timeout" is a timeout and not a
// network failure because the timeout rule comes first, and an empty text falls through to
// "other".
TEST(DownloadTexts, ErrorCategoriesTakeTheFirstRuleThatMatches) {
  const struct Case {
    const char* error;
    const char* category;
  } cases[] = {
      {"cancelled", "cancelled"},
      {"model.gguf: Cancelled by the user", "cancelled"},
      {"model.gguf: the server answered status code: 404 (Not Found)", "failed: http 404"},
      {"STATUS CODE: 50", "failed: http 50"},
      {"status code: 503 timed out", "failed: http 503"},
      {"model.gguf: checksum mismatch (corrupted download)", "failed: checksum"},
      {"incomplete (connection dropped)", "failed: connection dropped"},
      {"read timed out after 20000 ms", "failed: timeout"},
      {"Connection Timeout", "failed: timeout"},
      {"not enough disk space for model.gguf", "failed: disk"},
      {"No space left on device", "failed: disk"},
      {"could not move the finished download into place", "failed: disk"},
      {"TLS failed (certificate or handshake)", "failed: tls"},
      {"SSL routines", "failed: tls"},
      {"cannot connect to 127.0.0.1:9: Connection refused", "failed: network"},
      {"cannot resolve host example.invalid", "failed: network"},
      {"network unreachable", "failed: network"},
      {"could not unpack pack.zip: the archive is empty", "failed: other"},
      {"", "failed: other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(DownloadErrorCategory(c.error), c.category);
  }
}

// The edge cases sit one byte below each unit, where rounding still shows the smaller unit as
// 1024.
TEST(DownloadTexts, SizesInKilobytesMegabytesAndGigabytes) {
  constexpr int64_t kMB = 1024 * 1024;
  constexpr int64_t kGB = 1024 * kMB;
  const struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 KB"},
      {511, "0 KB"},
      {600, "1 KB"},
      {100 * 1024, "100 KB"},
      {kMB - 1, "1024 KB"},
      {kMB, "1 MB"},
      {700 * kMB, "700 MB"},
      {kGB - 1, "1024 MB"},
      {kGB, "1.0 GB"},
      {kGB + kGB / 2, "1.5 GB"},
      {5 * kGB + 3 * kGB / 10, "5.3 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatSize(c.bytes), c.text);
  }
}

}  // namespace
