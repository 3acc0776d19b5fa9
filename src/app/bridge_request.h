// The loopback page bridge's gate: every request is checked here before
// anything of it runs. The bridge answers only its own address (Host exactly
// 127.0.0.1:<port>), only its own page (an Origin, when sent, exactly
// http://127.0.0.1:<port>; a POST must send it) and only requests that carry
// the run's token as their first path segment. That keeps out other local
// programs, web pages in the same browser and DNS-rebinding names.
//
// Threads: pure functions, called on the server's connection threads.
#pragma once

#include <string>
#include <string_view>

#include "base/http_server.h"

// Compares without an early exit, so the time taken does not tell how much of
// a guessed token was right.
bool TokensMatch(std::string_view given, std::string_view expected);

struct TBridgeCheck {
  int status = 0;     // 0: may be served; else 403 or 404, answered with no detail
  std::string route;  // the path after "/<token>", starting with "/"
};

TBridgeCheck CheckBridgeRequest(const HttpServerRequest& request, int port, std::string_view token);

// Headers on every answer of the bridge.
HttpHeaders BridgeHeaders();
