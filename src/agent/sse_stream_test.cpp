#include "agent/sse_stream.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Progress = std::tuple<int64_t, int64_t, int64_t, int64_t>;

const std::string kStream =
    ": keep-alive comment\n"
    "data: {\"prompt_progress\":{\"processed\":100,\"total\":400,\"cache\":20,\"time_ms\":1600}}\n\n"
    "data: {\"prompt_progress\":{\"processed\":400,\"total\":400}}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"Let me see\"}}]}\r\n\r\n"
    "data:{\"choices\":[{\"index\":0,\"delta\":{\"content\":\"H\xC3\xA9llo\"}}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\" world\"},\"finish_reason\":null}]}\n\n"
    "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}],\"timings\":{\"predicted_n\":1}}\n\n"
    "data: {\"choices\":[],\"timings\":{\"predicted_n\":3},\"usage\":{\"prompt_tokens\":400,\"completion_tokens\":3}}\n\n"
    "event: ping\n"
    "data: not json\n\n"
    "data: [DONE]\n\n";

const std::string kCompletion =
    R"({"choices":[{"index":0,"message":{"role":"assistant","content":"H)"
    "\xC3\xA9"
    R"(llo world","reasoning_content":"Let me see"},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":400,"completion_tokens":3},"timings":{"predicted_n":3}})";

struct Fed {
  std::string body;
  int events;
  std::vector<Progress> progress;
};

Fed Feed(const std::vector<std::string_view>& pieces) {
  Fed out;
  TSSEStream stream([&](int64_t p, int64_t t, int64_t c, int64_t m) { out.progress.emplace_back(p, t, c, m); });
  for (std::string_view piece : pieces) stream.Write(piece);
  stream.Finish();
  out.body = stream.Body();
  out.events = stream.EventCount();
  return out;
}

}  // namespace

TEST(SSEStream, SameCompletionWhateverTheSplit) {
  const std::vector<Progress> expectProgress = {{100, 400, 20, 1600}, {400, 400, 0, 0}};
  std::string_view all(kStream);
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Fed fed = Feed({all.substr(0, cut), all.substr(cut)});
    ASSERT_EQ(fed.body, kCompletion);
    ASSERT_EQ(fed.events, 7);
    ASSERT_EQ(fed.progress, expectProgress);
  }
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
  const Fed fed = Feed(bytes);
  EXPECT_EQ(fed.body, kCompletion);
  EXPECT_EQ(fed.progress, expectProgress);
}

TEST(SSEStream, ReasoningOnlyStreamHasEmptyContent) {
  const Fed fed = Feed({"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"<think>a\"}}]}\n",
                        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"b</think> ok\"}}]}\n"});
  EXPECT_EQ(fed.body,
            R"({"choices":[{"index":0,"message":{"role":"assistant","content":"",)"
            R"("reasoning_content":"<think>ab</think> ok"}}]})");
}

TEST(SSEStream, ProgressWithoutHookIsOnlyCounted) {
  TSSEStream stream;
  stream.Write("data: {\"prompt_progress\":{\"processed\":1,\"total\":2}}\n");
  EXPECT_EQ(stream.EventCount(), 1);
  EXPECT_EQ(stream.Body(), R"({"choices":[{"index":0,"message":{"role":"assistant","content":""}}]})");
}

TEST(SSEStream, LastLineWithoutLineBreak) {
  TSSEStream stream;
  stream.Write("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}");
  EXPECT_EQ(stream.EventCount(), 0);
  stream.Finish();
  EXPECT_EQ(stream.Answer(), "x");
}

TEST(SSEStream, ALineThatNeverEndsIsDroppedNotHeld) {
  TSSEStream stream;
  const std::string chunk(64 * 1024, 'x');
  for (size_t sent = 0; sent <= 2 * TSSEStream::kLineLimit; sent += chunk.size()) {
    stream.Write(chunk);
    ASSERT_LE(stream.PendingLineBytes(), TSSEStream::kLineLimit);
  }
  // The overlong line is dropped whole, even when it is finally ended; the
  // lines after it still count.
  stream.Write("data: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}\n");
  stream.Write("data: {\"choices\":[{\"delta\":{\"content\":\"kept\"}}]}\n\n");
  stream.Finish();
  EXPECT_EQ(stream.Answer(), "kept");
  EXPECT_EQ(stream.EventCount(), 1);
  EXPECT_EQ(stream.PendingLineBytes(), 0u);
}

TEST(SSEStream, WithoutEventsTheBodyIsTheRawCopyUpTo64KiB) {
  TSSEStream plain;
  plain.Write("{\"error\":{\"message\":\"model not loaded\"}}");
  plain.Finish();
  EXPECT_EQ(plain.Body(), "{\"error\":{\"message\":\"model not loaded\"}}");

  TSSEStream big;
  const std::string chunk(1000, 'a');
  for (int i = 0; i < 70; ++i) big.Write(chunk + "\n");
  EXPECT_EQ(big.RawCopy().size(), TSSEStream::kRawLimit);
  EXPECT_EQ(big.Body().size(), TSSEStream::kRawLimit);
  EXPECT_EQ(big.EventCount(), 0);
}
