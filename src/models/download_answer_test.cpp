/*
 * Checks JudgeDownloadAnswer on hand-built response heads, with no server. One table covers the
 * answers that append, start over, refetch or find the part complete, with the total each reports.
 * The other covers the statuses that become errors naming the code and reason.
 */
#include "models/download_answer.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadAnswer, ResumesOnlyWhereThePartEnds) {
  using A = DownloadAnswer;
  const struct Case {
    const char* what;
    int64_t offset;
    int status;
    HttpHeaders headers;
    A::Action action;
    int64_t total;
  } cases[] = {
      {"fresh file", 0, 200, {{"Content-Length", "5000"}}, A::kAppend, 5000},
      {"fresh file of unknown length", 0, 200, {}, A::kAppend, 0},
      {"range ignored", 1000, 200, {{"Content-Length", "5000"}}, A::kStartOver, 5000},
      {"resumed", 1000, 206, {{"Content-Range", "bytes 1000-4999/5000"}, {"Content-Length", "4000"}}, A::kAppend, 5000},
      {"resumed, total unknown", 1000, 206, {{"Content-Range", "bytes 1000-4999/*"}, {"Content-Length", "4000"}},
       A::kAppend, 5000},
      {"unit in capitals", 10, 206, {{"content-range", " Bytes 10-19/20 "}}, A::kAppend, 20},
      {"range from elsewhere", 1000, 206, {{"Content-Range", "bytes 0-4999/5000"}}, A::kFetchWhole, 0},
      {"range missing", 1000, 206, {{"Content-Length", "4000"}}, A::kFetchWhole, 0},
      {"range malformed", 1000, 206, {{"Content-Range", "bytes 1000-x/5000"}}, A::kFetchWhole, 0},
      {"range backwards", 1000, 206, {{"Content-Range", "bytes 1000-10/5000"}}, A::kFetchWhole, 0},
      {"part already whole", 5000, 416, {{"Content-Range", "bytes */5000"}}, A::kAlreadyComplete, 5000},
      {"part longer than the file", 6000, 416, {{"Content-Range", "bytes */5000"}}, A::kFetchWhole, 5000},
      {"416 without a size", 6000, 416, {}, A::kFetchWhole, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse head;
    head.status = c.status;
    head.headers = c.headers;
    const DownloadAnswer answer = JudgeDownloadAnswer(c.offset, head);
    EXPECT_EQ(answer.action, c.action);
    EXPECT_EQ(answer.total, c.total);
    EXPECT_EQ(answer.error, "");
  }
}

// A 416 at offset 0 is an error, since no range was asked for. A 302 is not followed. An empty
// reason leaves out the parentheses.
TEST(DownloadAnswer, OtherStatusesAreErrorsNamingTheStatus) {
  const struct Case {
    int64_t offset;
    int status;
    const char* reason;
    const char* error;
  } cases[] = {
      {0, 404, "Not Found", "the server answered status code: 404 (Not Found)"},
      {500, 500, "", "the server answered status code: 500"},
      {0, 416, "Range Not Satisfiable", "the server answered status code: 416 (Range Not Satisfiable)"},
      {0, 302, "Found", "the server answered status code: 302 (Found)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpResponse head;
    head.status = c.status;
    head.reason = c.reason;
    const DownloadAnswer answer = JudgeDownloadAnswer(c.offset, head);
    EXPECT_EQ(answer.action, DownloadAnswer::kRefuse);
    EXPECT_EQ(answer.error, c.error);
  }
}

}  // namespace
