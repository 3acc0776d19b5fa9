// The native build's system transport: libcurl's easy interface, one handle
// per request. Body bytes reach the sink from curl's write callback as they
// arrive; our own sockets (opened through curl's socket callbacks) are shut
// down by an abort, so a blocked read returns at once; read and write
// time-outs are watched in the progress callback (about once a second).
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "base/http_transport.h"
#include "base/http_wire.h"
#include "base/text.h"

namespace {

using Clock = std::chrono::steady_clock;

void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  Transfer(const HttpRequest& request, bool stop_at_redirect, const HttpBodySink& sink, HttpAbort* abort)
      : request(request), stop_at_redirect(stop_at_redirect), abort(abort), receiver(request, sink, &response.body) {}

  const HttpRequest& request;
  const bool stop_at_redirect;
  HttpAbort* const abort;
  HttpResponse response;
  BodyReceiver receiver;
  CURL* curl = nullptr;
  bool is_https = false;

  bool head_complete = false;
  bool stopped_at_redirect = false;
  std::string failure;  // why one of our callbacks ended the transfer

  Clock::time_point last_activity = Clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;

  std::mutex sockets_mutex;  // guards sockets against an abort from another thread
  std::vector<curl_socket_t> sockets;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  t->last_activity = Clock::now();
  if (StartsWithIgnoreCase(line, "HTTP/")) {
    // Every response (interim ones too) starts afresh.
    t->response.headers.clear();
    t->response.reason.clear();
    t->head_complete = false;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      t->response.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      if (line.size() > space + 5) t->response.reason = std::string(line.substr(space + 5));
    }
    return length;
  }
  if (line.empty()) {
    t->head_complete = t->response.status >= 200;
    if (t->head_complete && t->stop_at_redirect && IsRedirectStatus(t->response.status) &&
        !FindHeader(t->response.headers, "Location").empty()) {
      t->stopped_at_redirect = true;
      return 0;  // ends the transfer; the redirect's body is not wanted
    }
    if (t->head_complete && t->request.on_head && !t->request.on_head(t->response)) {
      t->failure = "stopped by the receiver";
      return 0;
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos && line.front() != ' ' && line.front() != '\t') {
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = Clock::now();
  if (!t->receiver.Take(std::string_view(data, size * count))) {
    t->failure = t->receiver.failure();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort && t->abort->Aborted()) return 1;
  const auto now = Clock::now();
  // The connect time-out is curl's; our clocks start once the connection stands.
  curl_off_t connected = 0;
  curl_easy_getinfo(t->curl, t->is_https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
  if (connected == 0 || down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_activity = now;
    return 0;
  }
  const bool sending = up < static_cast<curl_off_t>(t->request.body.size());
  const int limit = sending ? t->request.write_timeout_ms : t->request.read_timeout_ms;
  if (limit > 0 && now - t->last_activity > std::chrono::milliseconds(limit)) {
    t->failure = std::string(sending ? "write" : "read") + " timed out after " + std::to_string(limit) + " ms";
    return 1;
  }
  return 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  std::lock_guard lock(t->sockets_mutex);
  t->sockets.push_back(fd);
  return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  auto* t = static_cast<Transfer*>(user);
  std::lock_guard lock(t->sockets_mutex);
  t->sockets.erase(std::remove(t->sockets.begin(), t->sockets.end(), fd), t->sockets.end());
  return close(fd);
}

struct CurlHandles {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

std::string Describe(CURLcode rc, const char* detail) {
  return detail[0] ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

}  // namespace

Result<HttpResponse> PlatformHttpSendOnce(const HttpRequest& request, const Url& url, bool stop_at_redirect,
                                          const HttpBodySink& sink, HttpAbort* abort) {
  const std::string label = RequestLabel(request, url);
  if (Status checked = CheckRequestHead(request); !checked) return MakeError(label + ": " + checked.error());
  EnsureCurl();
  Transfer t(request, stop_at_redirect, sink, abort);
  CurlHandles handles;  // declared after `t`: curl closes its sockets through `t`
  CURL* curl = handles.curl;
  if (!curl) return MakeError(label + ": cannot start libcurl");
  t.curl = curl;
  t.is_https = url.scheme == "https";

  const std::string full_url = url.scheme + "://" + url.HostAndPort() + url.target;
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, full_url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(request.connect_timeout_ms, 0)));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &t);

  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  for (const auto& [name, value] : request.headers) {
    if (IsTransportHeader(name)) continue;
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    handles.headers = curl_slist_append(handles.headers, line.c_str());
  }
  // No "Expect: 100-continue" pause, and no form type the caller did not ask for.
  handles.headers = curl_slist_append(handles.headers, "Expect:");
  if (FindHeader(request.headers, "Content-Type").empty()) {
    handles.headers = curl_slist_append(handles.headers, "Content-Type:");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handles.headers);

  if (abort) {
    abort->Attach([&t] {
      std::lock_guard lock(t.sockets_mutex);
      for (curl_socket_t fd : t.sockets) shutdown(fd, SHUT_RDWR);
    });
  }
  const CURLcode rc = curl_easy_perform(curl);
  if (abort) abort->Detach();

  if (t.stopped_at_redirect) return std::move(t.response);
  if (abort && abort->Aborted()) return MakeError(label + ": aborted");
  if (!t.failure.empty()) return MakeError(label + ": " + t.failure);
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    return std::move(t.response);
  }
  const std::string where = url.HostAndPort();
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, t.is_https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) {
        return MakeError(label + ": connect timed out after " + std::to_string(request.connect_timeout_ms) + " ms");
      }
      return MakeError(label + ": timed out: " + Describe(rc, detail));
    }
    case CURLE_COULDNT_RESOLVE_HOST: return MakeError(label + ": cannot resolve " + url.host + ": " + Describe(rc, detail));
    case CURLE_COULDNT_CONNECT: return MakeError(label + ": cannot connect to " + where + ": " + Describe(rc, detail));
    case CURLE_PARTIAL_FILE:
      return MakeError(label + ": connection closed before the whole body arrived: " + Describe(rc, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return MakeError(label + ": TLS failed: " + Describe(rc, detail));
    default: return MakeError(label + ": " + Describe(rc, detail));
  }
}
