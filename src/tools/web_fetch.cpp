#include "tools/web_fetch.h"

#include <vector>

#include "base/http_client.h"
#include "base/http_url.h"
#include "base/text.h"
#include "tools/html_text.h"
#include "tools/search_results.h"
#include "tools/text_encoding.h"
#include "tools/text_path.h"

namespace {

constexpr std::string_view kTruncated = " ...(truncated)";
constexpr int kMaxRedirects = 10;

const HttpHeaders& BrowserHeaders() {
  static const HttpHeaders headers = {
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
       "Safari/537.36"},
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
      {"Accept-Language", "en-US,en;q=0.9"},
  };
  return headers;
}

// The query of a Google search address (still encoded), or "" when `input`
// is not one.
std::string GoogleQuery(std::string_view input) {
  const Result<Url> url = ParseUrl(input);
  if (!url.ok()) return "";
  const bool google = url->host.starts_with("google.") || url->host.find(".google.") != std::string::npos;
  if (!google || !(url->target == "/search" || url->target.starts_with("/search?"))) return "";
  const std::string lower = AsciiLower(input);
  const size_t q = lower.find("q=", lower.find('?'));
  if (q == std::string::npos) return "";
  const size_t end = input.find('&', q);
  return std::string(input.substr(q + 2, end == std::string_view::npos ? std::string_view::npos : end - q - 2));
}

// One GET: the body as UTF-8, or the error.
Result<std::string> Get(const std::string& url, const WebFetchSettings& settings) {
  HttpRequest request;
  request.url = url;
  request.headers = BrowserHeaders();
  request.connect_timeout_ms = settings.timeout_ms;
  request.write_timeout_ms = settings.timeout_ms;
  request.read_timeout_ms = settings.timeout_ms;
  request.max_redirects = kMaxRedirects;
  int status = 0;
  std::string reason;
  std::string content_type;
  request.on_head = [&](const HttpResponse& head) {
    status = head.status;
    reason = head.reason;
    content_type = FindHeader(head.headers, "Content-Type");
    return status >= 200 && status < 300;  // an error page's body is not read
  };
  std::string body;
  bool full = false;
  // A page past the bound is read up to it: its start is what the brain gets.
  const Result<HttpResponse> response = HttpSend(request, [&](std::string_view bytes) {
    body.append(bytes.substr(0, settings.max_page_bytes - body.size()));
    full = body.size() >= settings.max_page_bytes;
    return !full;
  });
  if (status != 0 && (status < 200 || status >= 300)) {
    std::string error = "HTTP GET ";
    error.append(RedactUrl(url)).append(": status ").append(std::to_string(status));
    if (!reason.empty()) error.append(" ").append(reason);
    return MakeError(error);
  }
  if (!response.ok() && !full) return MakeError(response.error());
  std::string charset = CharsetOfContentType(content_type);
  if (charset.empty()) charset = DeclaredCharset(body);
  return CharsetToUtf8(body, charset);
}

}  // namespace

WebFetchSettings SearchEnginesAt(std::string_view base) {
  WebFetchSettings settings;
  if (base.empty()) return settings;
  settings.duckduckgo_html = settings.duckduckgo_lite = settings.bing = std::string(base);
  return settings;
}

WebText FetchWebText(std::string_view input, const WebFetchSettings& settings) {
  const std::string trimmed = Trim(input);
  const std::string lower = AsciiLower(trimmed);
  std::vector<std::string> addresses;
  bool search = true;
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    const std::string query = UrlEncode(trimmed);
    addresses = {settings.duckduckgo_html + "/html/?q=" + query, settings.duckduckgo_lite + "/lite/?q=" + query,
                 settings.bing + "/search?q=" + query};
  } else if (const std::string query = GoogleQuery(trimmed); !query.empty()) {
    addresses = {settings.duckduckgo_html + "/html/?q=" + query, settings.duckduckgo_lite + "/lite/?q=" + query,
                 settings.bing + "/search?q=" + query};
  } else {
    addresses = {trimmed};
    search = false;
  }

  WebText result;
  for (const std::string& address : addresses) {
    result.error.clear();
    const Result<std::string> page = Get(address, settings);
    if (!page.ok()) {
      result.error = page.error();
      continue;
    }
    std::string text = search ? ParseSearchResults(*page) : HtmlToText(*page);
    text = TruncateUtf8(text, kPageTextLimit, kTruncated);
    if (!Trim(text).empty()) {
      result.text = std::move(text);
      return result;
    }
  }
  if (result.error.empty() && search) {
    result.error =
        "the search engines returned no usable results (they may be rate-limiting) \u2014 try rephrasing or a "
        "specific site";
  }
  return result;
}
