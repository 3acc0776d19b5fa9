#include "app/bridge_request.h"

#include "base/text.h"

namespace {

size_t CountHeaders(const HttpHeaders& headers, std::string_view name) {
  size_t count = 0;
  // Header names compare without case, so "host" and "HOST" both count toward the single-header
  // rule.
  for (const auto& [key, value] : headers) count += EqualsIgnoreCase(key, name) ? 1 : 0;
  return count;
}

}  // namespace

bool TokensMatch(std::string_view given, std::string_view expected) {
  // The length is no secret (it is fixed); the content is.
  unsigned diff = given.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= g ^ static_cast<unsigned char>(expected[i]);
  }
  return diff == 0;
}

TBridgeCheck CheckBridgeRequest(const HttpServerRequest& request, int port, std::string_view token) {
  TBridgeCheck check;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // Two Host or Origin headers could show one thing to us and another to a
  // proxy or the browser: refused.
  if (port <= 0 || CountHeaders(request.headers, "Host") != 1 || request.Header("Host") != host) {
    check.status = 403;
    return check;
  }
  const size_t origins = CountHeaders(request.headers, "Origin");
  const bool origin_ok = origins == 1 && request.Header("Origin") == "http://" + host;
  if ((origins > 0 && !origin_ok) || (request.method == "POST" && !origin_ok)) {
    check.status = 403;
    return check;
  }
  const std::string_view path = request.path;
  // The search starts at index 1 to skip the leading slash. Example: "/abc/page" gives end 4,
  // token "abc" and route "/page", while "/abc" has no second slash and is refused.
  const size_t end = path.size() > 1 ? path.find('/', 1) : std::string_view::npos;
  if (path.empty() || path[0] != '/' || end == std::string_view::npos || token.empty() ||
      !TokensMatch(path.substr(1, end - 1), token)) {
    check.status = 404;
    return check;
  }
  check.route = std::string(path.substr(end));
  return check;
}

HttpHeaders BridgeHeaders() {
  return {{"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}, {"X-Content-Type-Options", "nosniff"}};
}
