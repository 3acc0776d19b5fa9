// How the download engine takes a server's answer to one request for a file,
// before any body byte arrives: go on appending to the ".part" file, start it
// over, or stop. A resume continues only when the server sends exactly the
// bytes that follow what is on disk. Pure, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/http_client.h"

struct DownloadAnswer {
  enum Action {
    kAppend,            // the body continues the ".part" file
    kStartOver,         // the body is the whole file: empty the ".part" first
    kFetchWhole,        // the answer does not fit the ".part": drop it and ask again without a range
    kAlreadyComplete,   // the ".part" already holds the whole file
    kRefuse,            // an error status; `error` says which
  };
  Action action = kAppend;
  int64_t total = 0;  // the whole file's size when the answer tells it, else 0
  std::string error;
};

// `offset` is the size of the ".part" file, whose continuation was asked for
// with a range when above 0.
DownloadAnswer JudgeDownloadAnswer(int64_t offset, const HttpResponse& head);
