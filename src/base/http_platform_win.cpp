// The Windows build's system transport: WinHTTP in synchronous mode, with the
// system's certificates and proxy settings. Each WinHttpReadData result goes to
// the sink at once. An abort closes the request handle, which ends a blocked
// call as far as WinHTTP allows (under Wine a blocked read may run on to its
// time-out).
#include <mutex>

#include "base/http_transport.h"
#include "base/http_wire.h"
#include "base/text.h"
#include "base/win_include.h"

#include <winhttp.h>

namespace {

// Owns a session or connection handle and closes it when it leaves scope. In PlatformHttpSendOnce
// the session is declared before the connection, so the connection is closed first.
struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

// The request handle, closed exactly once: by an abort from another thread or
// by the request's own thread at the end.
class RequestHandle {
 public:
  // Takes ownership of a handle that may be null. For a null handle, Close does nothing and get
  // returns null.
  explicit RequestHandle(HINTERNET handle) : handle_(handle) {}
  ~RequestHandle() { Close(); }
  // The handle is nulled under the lock, so whichever of the abort callback or the destructor
  // comes second finds nothing to close.
  void Close() {
    std::lock_guard lock(mutex_);
    if (handle_) WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }
  // Returns the handle as it stands under the lock, or null once Close has run.
  HINTERNET get() {
    std::lock_guard lock(mutex_);
    return handle_;
  }

 private:
  std::mutex mutex_;
  HINTERNET handle_;
};

// Maps WinHTTP error codes to short phrases for failure messages. Any code not listed falls back
// to its number, so 12345 gives "WinHTTP error 12345".
std::string WinHttpText(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection reset or closed";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "name not resolved";
    case ERROR_WINHTTP_SECURE_FAILURE: return "TLS failed (certificate or handshake)";
    // What Wine's WinHTTP reports for a refused certificate as well.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "TLS failed (the certificate was refused or the handshake failed)";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "malformed response";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "response headers too large";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "cancelled";
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP reports
      return "timed out";
    case ERROR_WINHTTP_INVALID_URL: return "invalid URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "unsupported scheme";
    default: return "WinHTTP error " + std::to_string(error);
  }
}

// Splits WINHTTP_QUERY_RAW_HEADERS_CRLF: the status line, then "Name: value" lines.
HttpHeaders ParseRawHeaders(const std::string& raw) {
  HttpHeaders headers;
  // Starts at the first newline, which skips the status line. Text with no newline leaves pos at
  // npos and yields no headers.
  size_t pos = raw.find('\n');  // past the status line
  // Traced on "HTTP/1.1 200 OK\r\nA: b\r\n\r\n": pos starts at 16 and end is 22. The line "A: b\r"
  // loses its CR and gives the header A = "b". The next line is a lone "\r", which becomes empty
  // and is skipped. Then end is npos and the loop stops.
  while (pos != std::string::npos && pos < raw.size()) {
    const size_t end = raw.find('\n', pos + 1);
    std::string_view line = std::string_view(raw).substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    // A line with no colon, or with a colon at position 0, has no name and is dropped. The blank
    // line that ends the head is dropped this way.
    if (colon != std::string_view::npos && colon > 0) {
      headers.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    pos = end;
  }
  return headers;
}

std::string QueryString(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  // This first call passes no buffer and only asks for the needed size in bytes.
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  // A missing header or any other error gives an empty string, as does a reported size of zero.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  // bytes counts bytes, so the wide string gets bytes / sizeof(wchar_t) characters. After a
  // successful call, bytes no longer counts the terminating null, and the resize below drops it.
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return WideToUtf8(text);
}

// WinHTTP names a refused certificate's fault only to a status callback; the
// request's context value points at the flags collected here.
void CALLBACK OnSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  // Only secure-failure notifications that carry a context and at least a DWORD of data are used.
  // Flags are ORed in, so several notifications accumulate.
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || !info || length < sizeof(DWORD)) return;
  *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
}

// Joins one phrase for each set flag, in the fixed order below, separated by "; ". For example,
// INVALID_CA plus CERT_DATE_INVALID gives both phrases joined. Flags not listed add nothing, so
// such flags alone give an empty string.
std::string CertificateProblem(DWORD flags) {
  std::string why;
  const auto add = [&](DWORD flag, const char* text) {
    if (!(flags & flag)) return;
    if (!why.empty()) why += "; ";
    why += text;
  };
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "it is not signed by an authority this system trusts");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "it is for another host name");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "it has expired or is not valid yet");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "it has been revoked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "it is malformed");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "it is not meant for servers");
  add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed");
  return why;
}

}  // namespace

// Sends one request and receives one response; redirects are not followed here. With
// stop_at_redirect, a redirect that carries a Location returns before on_head runs and before any
// body is read. Every failure message starts with the request label.
Result<HttpResponse> PlatformHttpSendOnce(const HttpRequest& request, const Url& url, bool stop_at_redirect,
                                          const HttpBodySink& sink, HttpAbort* abort) {
  const std::string label = RequestLabel(request, url);
  // The abort is checked first. A failure caused by the abort closing the handle therefore reads
  // "aborted" rather than as the WinHTTP error it produced.
  const auto fail = [&](const std::string& what) -> Error {
    if (abort && abort->Aborted()) return MakeError(label + ": aborted");
    return MakeError(label + ": " + what);
  };
  if (Status checked = CheckRequestHead(request); !checked) return fail(checked.error());
  // WinHttpSendRequest takes DWORD sizes, so a larger body is refused before any network work.
  if (request.body.size() > 0xFFFFFFFFu) return fail("request body too large");

  InternetHandle session;
  // Automatic proxy detection is tried first. If the session cannot open with it, the default
  // proxy configuration is used instead.
  session.handle = WinHttpOpen(L"Quavel-Agent", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.handle) {  // before Windows 8.1
    session.handle = WinHttpOpen(L"Quavel-Agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session.handle) return fail("cannot start WinHTTP: " + WinHttpText(GetLastError()));
  // The connect time-out bounds both name resolution and connecting. The write time-out bounds
  // sending and the read time-out bounds receiving.
  WinHttpSetTimeouts(session.handle, request.connect_timeout_ms, request.connect_timeout_ms, request.write_timeout_ms,
                     request.read_timeout_ms);

  InternetHandle connection;
  connection.handle = WinHttpConnect(session.handle, Utf8ToWide(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0);
  if (!connection.handle) return fail("cannot connect to " + url.HostAndPort() + ": " + WinHttpText(GetLastError()));

  // Only the scheme "https" turns on TLS; any other scheme opens a plain connection.
  const DWORD secure = url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
  RequestHandle handle(WinHttpOpenRequest(connection.handle, Utf8ToWide(request.method).c_str(),
                                          Utf8ToWide(url.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
  HINTERNET req = handle.get();
  if (!req) return fail("cannot open the request: " + WinHttpText(GetLastError()));
  // Filled by OnSecureFailure through the request's context value. It stays zero for plain HTTP
  // and when no certificate fault was reported.
  DWORD certificate_flags = 0;
  if (secure) {
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&certificate_flags);
    WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    // Only secure-failure notifications are subscribed to, so the callback sees nothing else.
    WinHttpSetStatusCallback(req, OnSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  }
  // The wait for the response headers has a time-out of its own.
  DWORD head_timeout = static_cast<DWORD>(request.read_timeout_ms);
  WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_timeout, sizeof head_timeout);

  // Redirects are ours to follow (credentials must not cross hosts); cookies
  // are not kept between requests.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  // Both the never-redirect policy and the disabled redirect feature are set, so every 3xx status
  // comes back here unchanged.
  WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::string headers;
  for (const auto& [name, value] : request.headers) {
    // Headers for which IsTransportHeader holds are not passed on. The rest are joined as
    // CRLF-terminated lines for a single WinHttpAddRequestHeaders call.
    if (!IsTransportHeader(name)) headers += name + ": " + value + "\r\n";
  }
  if (!headers.empty()) {
    const std::wstring wide = Utf8ToWide(headers);
    // With ADD and REPLACE together, a header WinHTTP already holds under the same name is
    // replaced rather than repeated.
    if (!WinHttpAddRequestHeaders(req, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return fail("cannot add the request headers: " + WinHttpText(GetLastError()));
    }
  }

  // From here an abort closes the request handle, which fails the call in flight.
  struct Detacher {
    HttpAbort* abort;
    ~Detacher() {
      if (abort) abort->Detach();
    }
  } detacher{abort};
  // The detacher is declared after handle, so it is destroyed first. This detaches the abort on
  // every return path before the handle it closes goes away.
  if (abort) abort->Attach([&handle] { handle.Close(); });

  const DWORD body_size = static_cast<DWORD>(request.body.size());
  // A non-empty body is sent whole in this one call, as both the optional data and the total
  // length. An empty body passes no data and a length of 0.
  void* body = body_size ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA;
  if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0)) {
    const DWORD error = GetLastError();
    // One send call covers both connecting and writing, so the message names both time-outs.
    if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) {
      return fail("connect or write timed out (after " + std::to_string(request.connect_timeout_ms) + " / " +
                  std::to_string(request.write_timeout_ms) + " ms)");
    }
    if (error == ERROR_WINHTTP_CANNOT_CONNECT) return fail("cannot connect to " + url.HostAndPort());
    if (error == ERROR_WINHTTP_NAME_NOT_RESOLVED) return fail("cannot resolve " + url.host);
    // A non-zero flag set means the secure-failure callback fired. The certificate explanation
    // then takes precedence over the generic WinHTTP error.
    if (certificate_flags != 0) {
      return fail("the server's certificate was refused: " + CertificateProblem(certificate_flags));
    }
    return fail("sending the request failed: " + WinHttpText(error));
  }
  if (!WinHttpReceiveResponse(req, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) {
      return fail("read timed out after " + std::to_string(request.read_timeout_ms) + " ms");
    }
    return fail("no response: " + WinHttpText(error));
  }

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  // With FLAG_NUMBER the status comes back as a DWORD, which is why size starts at sizeof status.
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail("no status code: " + WinHttpText(GetLastError()));
  }
  response.status = static_cast<int>(status);
  response.reason = QueryString(req, WINHTTP_QUERY_STATUS_TEXT);
  response.headers = ParseRawHeaders(QueryString(req, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  // A redirect status without a Location header falls through and is handled as a final response.
  if (stop_at_redirect && IsRedirectStatus(response.status) && !FindHeader(response.headers, "Location").empty()) {
    return response;
  }
  // on_head can refuse after seeing the status and headers, before any body byte is read.
  if (request.on_head && !request.on_head(response)) return fail("stopped by the receiver");
  // A HEAD response carries no body, so the read loop is skipped.
  if (request.method == "HEAD") return response;

  BodyReceiver receiver(request, sink, &response.body);
  // WinHTTP may report the end of a body that a dropped connection cut short.
  const auto ended = [&]() -> Result<HttpResponse> {
    // The length can only be checked when there is a Content-Length and no Transfer-Encoding. For
    // example, a length of 1000 with 600 bytes received fails with "connection closed after 600 of
    // 1000 body bytes". An absent or malformed length passes unchecked.
    const Result<int64_t> length = ParseContentLength(response.headers);
    if (!HasTransferEncoding(response.headers) && length.ok() && *length >= 0 &&
        receiver.received() < static_cast<uint64_t>(*length)) {
      return fail("connection closed after " + std::to_string(receiver.received()) + " of " + std::to_string(*length) +
                  " body bytes");
    }
    return std::move(response);
  };
  std::string buffer;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(req, &available)) {
      const DWORD error = GetLastError();
      if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT) {
        return fail("read timed out after " + std::to_string(request.read_timeout_ms) + " ms");
      }
      return fail("reading the response body failed after " + std::to_string(receiver.received()) +
                  " bytes: " + WinHttpText(error));
    }
    if (available == 0) return ended();
    // Each read is capped at 1 MiB (1 << 20), and the same buffer is reused on every round.
    buffer.resize(std::min<DWORD>(available, 1u << 20));
    DWORD read = 0;
    if (!WinHttpReadData(req, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      return fail("reading the response body failed after " + std::to_string(receiver.received()) +
                  " bytes: " + WinHttpText(GetLastError()));
    }
    // A zero-byte read also marks the end of the body and gets the same length check.
    if (read == 0) return ended();
    // When Take refuses the bytes, its failure() text becomes the error.
    if (!receiver.Take(std::string_view(buffer.data(), read))) return fail(receiver.failure());
  }
}
