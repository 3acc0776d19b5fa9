/*
 * Checks the stream's byte limit: a push that would pass it ends the stream and drops what was
 * queued, taking the queue frees room again, and End drops the events that were waiting.
 */
#include "app/bridge_stream.h"

#include <gtest/gtest.h>

TEST(BridgeStream, AStreamThatFallsTooFarBehindEndsInsteadOfGrowing) {
  TBridgeStream stream("load", 100);
  EXPECT_TRUE(stream.Push(std::string(60, 'a')));
  EXPECT_FALSE(stream.Push(std::string(60, 'b')));  // past the limit: ended, nothing kept
  EXPECT_TRUE(stream.Ended());
  EXPECT_FALSE(stream.Push("c"));
  EXPECT_TRUE(stream.Take(0).empty());
}

TEST(BridgeStream, TakingFreesRoomAndEndingDropsWhatWaits) {
  TBridgeStream stream("load", 100);
  EXPECT_TRUE(stream.Push(std::string(60, 'a')));
  EXPECT_EQ(stream.Take(0), std::vector<std::string>{std::string(60, 'a')});
  EXPECT_TRUE(stream.Push(std::string(60, 'b')));  // the writer caught up: room again
  stream.End();
  EXPECT_TRUE(stream.Take(0).empty());
  EXPECT_FALSE(stream.Push("c"));
}
