// TSSEStream: receives the body of a streamed chat reply as it arrives and
// gathers the answer, the reasoning, the finish reason, usage and timings from
// its "data:" lines; reports the server's reading progress through a hook.
// Lives on the thread that makes the request (the HTTP client calls Write there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/json.h"

// processed, total, cache, time_ms of the server's "prompt_progress".
using TProgressHook = std::function<void(int64_t processed, int64_t total, int64_t cache, int64_t timeMs)>;

class TSSEStream {
 public:
  static constexpr size_t kRawLimit = 65536;
  // No event of a chat reply comes near this; a longer line is dropped whole
  // so that a server that never ends a line cannot fill the memory.
  static constexpr size_t kLineLimit = 4u << 20;

  explicit TSSEStream(TProgressHook hook = {}) : progressHook_(std::move(hook)) {}

  // Takes the next bytes of the body, in any split.
  void Write(std::string_view bytes);
  // Handles a last line the server did not end with a line break.
  void Finish();

  // A sink for HttpSend that writes into this stream.
  HttpBodySink Sink();

  // The body for the reply reader: a completion rebuilt from the events, or,
  // when no event was parsed, the raw copy.
  std::string Body() const;

  bool ReceivedBytes() const { return receivedBytes_; }
  const std::string& RawCopy() const { return raw_; }
  const std::string& Answer() const { return answer_; }
  const std::string& Reasoning() const { return reasoning_; }
  const std::string& FinishReason() const { return finishReason_; }
  const Json& Usage() const { return usage_; }
  const Json& Timings() const { return timings_; }
  int EventCount() const { return events_; }
  // Bytes held of the line not ended yet; never above kLineLimit.
  size_t PendingLineBytes() const { return line_.size(); }

 private:
  void HandleLine(std::string_view line);
  void HandleEvent(const Json& event);

  std::string line_;  // the unfinished line
  bool skippingLine_ = false;  // the unfinished line grew past kLineLimit and is dropped
  std::string raw_;   // the body as received, up to kRawLimit bytes
  std::string answer_;
  std::string reasoning_;
  std::string finishReason_;
  Json usage_;    // the last "usage" object, null until one came
  Json timings_;  // the last "timings" object, null until one came
  int events_ = 0;
  bool receivedBytes_ = false;
  TProgressHook progressHook_;
};
