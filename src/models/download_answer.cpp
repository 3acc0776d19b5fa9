#include "models/download_answer.h"

#include <charconv>

#include "base/http_wire.h"
#include "base/text.h"

namespace {

// A decimal number filling the whole text; -1 when it is anything else.
int64_t Number(std::string_view text) {
  int64_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

// "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; TOTAL may be "*". Fields that are
// absent or malformed are -1.
struct ContentRange {
  int64_t first = -1;
  int64_t last = -1;
  int64_t total = -1;
};

ContentRange ParseContentRange(std::string_view value) {
  ContentRange range;
  const std::string text = Trim(value);
  if (!StartsWithIgnoreCase(text, "bytes ")) return range;
  const std::string_view rest = std::string_view(text).substr(6);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return range;
  range.total = Number(Trim(rest.substr(slash + 1)));
  const std::string span = Trim(rest.substr(0, slash));
  const size_t dash = span.find('-');
  if (dash != std::string::npos) {
    range.first = Number(std::string_view(span).substr(0, dash));
    range.last = Number(std::string_view(span).substr(dash + 1));
  }
  return range;
}

int64_t ContentLength(const HttpResponse& head) {
  const Result<int64_t> length = ParseContentLength(head.headers);
  return length.ok() ? *length : -1;
}

}  // namespace

DownloadAnswer JudgeDownloadAnswer(int64_t offset, const HttpResponse& head) {
  DownloadAnswer answer;
  const int64_t length = ContentLength(head);
  switch (head.status) {
    case 200:
      // A server that ignores ranges sends the whole file: it replaces the part.
      answer.action = offset > 0 ? DownloadAnswer::kStartOver : DownloadAnswer::kAppend;
      answer.total = length > 0 ? length : 0;
      return answer;
    case 206: {
      const ContentRange range = ParseContentRange(FindHeader(head.headers, "Content-Range"));
      if (range.first != offset || range.last < range.first) {
        answer.action = DownloadAnswer::kFetchWhole;
        return answer;
      }
      answer.total = range.total > 0 ? range.total : length > 0 ? offset + length : 0;
      return answer;
    }
    case 416:
      if (offset > 0) {
        // Asked past the end: the part is whole when the file is exactly that long.
        const ContentRange range = ParseContentRange(FindHeader(head.headers, "Content-Range"));
        answer.action = range.total == offset ? DownloadAnswer::kAlreadyComplete : DownloadAnswer::kFetchWhole;
        answer.total = range.total > 0 ? range.total : 0;
        return answer;
      }
      break;
    default: break;
  }
  answer.action = DownloadAnswer::kRefuse;
  answer.error = "the server answered status code: " + std::to_string(head.status);
  if (!head.reason.empty()) answer.error += " (" + head.reason + ")";
  return answer;
}
