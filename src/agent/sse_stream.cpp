#include "agent/sse_stream.h"

#include "base/text.h"

void TSSEStream::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  receivedBytes_ = true;
  if (raw_.size() < kRawLimit) raw_.append(bytes.substr(0, kRawLimit - raw_.size()));
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!skippingLine_) {
      if (line_.size() + piece.size() > kLineLimit) {
        line_.clear();
        line_.shrink_to_fit();
        skippingLine_ = true;
      } else {
        line_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    if (!skippingLine_) HandleLine(line_);
    line_.clear();
    skippingLine_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void TSSEStream::Finish() {
  if (line_.empty() || skippingLine_) return;
  const std::string last = std::move(line_);
  line_.clear();
  HandleLine(last);
}

HttpBodySink TSSEStream::Sink() {
  return [this](std::string_view bytes) {
    Write(bytes);
    return true;
  };
}

void TSSEStream::HandleLine(std::string_view line) {
  const size_t last = line.find_last_not_of(" \t\r\n\f\v");
  line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
  if (!line.starts_with("data:")) return;
  const std::string data = Trim(line.substr(5));
  if (data == "[DONE]") return;
  auto event = Json::Parse(data);
  if (!event.ok()) return;
  ++events_;
  HandleEvent(*event);
}

void TSSEStream::HandleEvent(const Json& event) {
  if (const Json* progress = event.Find("prompt_progress"); progress && progressHook_) {
    const Json& p = *progress;
    progressHook_(p["processed"].AsInt(0), p["total"].AsInt(0), p["cache"].AsInt(0), p["time_ms"].AsInt(0));
  }
  const Json& choice = event["choices"].At(0);
  const Json& delta = choice["delta"];
  if (delta["content"].IsString()) answer_ += delta["content"].StringRef();
  if (delta["reasoning_content"].IsString()) reasoning_ += delta["reasoning_content"].StringRef();
  if (choice["finish_reason"].IsString()) finishReason_ = choice["finish_reason"].StringRef();
  if (event["usage"].IsObject()) usage_ = event["usage"];
  if (event["timings"].IsObject()) timings_ = event["timings"];
}

std::string TSSEStream::Body() const {
  if (events_ == 0) return raw_;
  Json message = Json::MakeObject();
  message["role"] = "assistant";
  message["content"] = answer_;
  if (!reasoning_.empty()) message["reasoning_content"] = reasoning_;
  Json choice = Json::MakeObject();
  choice["index"] = 0;
  choice["message"] = std::move(message);
  if (!finishReason_.empty()) choice["finish_reason"] = finishReason_;
  Json body = Json::MakeObject();
  body["choices"].Push(std::move(choice));
  if (!usage_.IsNull()) body["usage"] = usage_;
  if (!timings_.IsNull()) body["timings"] = timings_;
  return body.Dump();
}
