/*
 * Fetches and normalizes a provider's model list, and holds the rules for when a provider counts
 * as on this computer. ProviderModelList builds the list URL with ModelListUrl and picks short or
 * long time-outs with IsLocalUrl. It adds key headers from ProviderKeyHeaders, then reads names
 * from a "data" or "models" array, dropping duplicates. Names are sorted case-insensitively only
 * for local providers. The "internal" provider never touches the network and asks the catalog
 * callback instead. Every failure comes back as an error string beside an empty name list.
 */
#include "models/providers.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace {

// A provider on this computer answers at once or not at all; an online one may
// be slow to connect and to produce a long list.
constexpr int kLocalConnectMs = 1000;
// Read and write share this limit; it applies per operation on the connection.
constexpr int kLocalIoMs = 2500;
constexpr int kOnlineConnectMs = 4000;
constexpr int kOnlineIoMs = 7000;
constexpr int kMaxRedirects = 5;

// Only the path replaced for the "ollama" provider; the generic branch replaces just
// "/chat/completions".
constexpr std::string_view kChatPath = "/v1/chat/completions";

// A key goes into a query as data: anything but the unreserved characters is
// escaped, so no character of it can end the value or start another.
std::string QueryEscape(std::string_view value) {
  // Upper-case hex for each byte outside the unreserved set. For example, "a b&c" becomes
  // "a%20b%26c": space is 0x20 and '&' is 0x26, split into the high and low nibbles below.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// An element's name: its "id", else its "name"; a number counts as its digits.
std::string ElementName(const Json& element) {
  // "id" is tried before "name". An empty string id does not stop the search, so
  // {"id":"","name":"x"} yields "x".
  for (const char* field : {"id", "name"}) {
    const Json* value = element.Find(field);
    if (!value) continue;
    if (value->IsString() && !value->StringRef().empty()) return value->StringRef();
    if (value->IsNumber()) return value->Dump();
  }
  return {};
}

bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
  const std::string la = AsciiLower(a);
  const std::string lb = AsciiLower(b);
  // Ties on the lower-cased text fall back to byte order, so "Alpha" sorts before "alpha". This
  // keeps the strict ordering std::sort needs and a stable result across runs.
  return la != lb ? la < lb : a < b;
}

}  // namespace

bool IsLocalUrl(std::string_view url) {
  std::string_view host = url;
  if (const size_t scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find('/'));
  // Searched only after the path is cut away, so an '@' in the path cannot shift the host.
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.empty() && host.front() == '[') {
    host.remove_prefix(1);
    host = host.substr(0, host.find(']'));
  } else {
    host = host.substr(0, host.find(':'));
  }
  const std::string name = AsciiLower(Trim(host));
  return name == "localhost" || name == "127.0.0.1" || name == "::1" || name == "0.0.0.0" || name.rfind("127.", 0) == 0;
}

bool ProviderCountsAsLocal(std::string_view provider, std::string_view baseURL) {
  const std::string name = AsciiLower(provider);
  // These three provider names count as local whatever their URL says.
  if (name == "lmstudio" || name == "ollama" || name == "vllm") return true;
  // Any 127.x address is this computer too, not just the usual spelling.
  return FindIgnoreCase(baseURL, "localhost") != std::string_view::npos ||
         baseURL.find("127.0.0.1") != std::string_view::npos || IsLocalUrl(Trim(baseURL));
}

HttpHeaders ProviderKeyHeaders(std::string_view provider, std::string_view apiKey) {
  // No key means no headers for any provider.
  if (apiKey.empty()) return {};
  const std::string name = AsciiLower(provider);
  if (name == "anthropic") return {{"x-api-key", std::string(apiKey)}, {"anthropic-version", "2023-06-01"}};
  // This provider gets its key in the list URL's query instead (see ModelListUrl), so it sends no
  // header.
  if (name == "gemini") return {};
  return {{"Authorization", "Bearer " + std::string(apiKey)}};
}

std::string ModelListUrl(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                         const TModelListSources& sources) {
  const std::string name = AsciiLower(provider);
  std::string url;
  if (name == "ollama") {
    url = ReplaceFirstIgnoreCase(baseURL, kChatPath, "/api/tags");
  } else if (name == "gemini") {
    // Fixed list URLs come from the caller's sources, not from the base URL. An empty source
    // yields an empty URL, which the caller reports as "no Base URL".
    url = sources.geminiModelsUrl;
    if (!apiKey.empty()) url += "?key=" + QueryEscape(apiKey);
  } else if (name == "anthropic") {
    url = sources.anthropicModelsUrl;
  } else {
    url = ReplaceFirstIgnoreCase(baseURL, "/chat/completions", "/models");
  }
  return Trim(url);
}

TModelList ProviderModelList(std::string_view provider, std::string_view baseURL, std::string_view apiKey,
                             std::string_view role, const TModelListSources& sources) {
  TModelList list;
  if (AsciiLower(provider) == "internal") {
    // The role picks the catalog and defaults to "brain". A missing callback and an empty catalog
    // both give the same catalog error.
    if (sources.catalogNames) list.names = sources.catalogNames(role.empty() ? "brain" : std::string(role));
    if (list.names.empty()) list.error = kCatalogMissingError;
    return list;
  }

  HttpRequest request;
  request.url = ModelListUrl(provider, baseURL, apiKey, sources);
  if (request.url.empty()) {
    list.error = "no Base URL";
    return list;
  }
  // Time-outs are chosen by the list URL's host, while sorting below is chosen by provider name
  // and base URL.
  const bool local = IsLocalUrl(request.url);
  request.connect_timeout_ms = local ? kLocalConnectMs : kOnlineConnectMs;
  request.read_timeout_ms = request.write_timeout_ms = local ? kLocalIoMs : kOnlineIoMs;
  request.max_redirects = kMaxRedirects;
  request.headers = ProviderKeyHeaders(provider, apiKey);

  const Result<HttpResponse> response = HttpSend(request);
  if (!response.ok()) {
    list.error = response.error();
    return list;
  }
  const Result<Json> body = Json::Parse(response->body);
  const Json* items = nullptr;
  if (body.ok() && body->IsObject()) {
    items = body->Find("data");
    // "data" wins when present; "models" is read only when there is no "data" member.
    if (!items) items = body->Find("models");
  }
  if (!items || !items->IsArray()) {
    list.error = "unreadable response";
    return list;
  }
  for (const Json& element : items->GetItems()) {
    if (!element.IsObject()) continue;
    // The "models/" prefix is stripped before de-duplicating, so "models/abc" and "abc" count as
    // one name. Duplicates are matched exactly, case included, and the first spelling is kept.
    const std::string name = ReplaceFirstIgnoreCase(ElementName(element), "models/", "");
    if (name.empty() || std::find(list.names.begin(), list.names.end(), name) != list.names.end()) continue;
    list.names.push_back(name);
  }
  // An empty list is an error even though the request succeeded. An online provider's names keep
  // the server's order.
  if (list.names.empty()) {
    list.error = "no models found";
  } else if (ProviderCountsAsLocal(provider, baseURL)) {
    std::sort(list.names.begin(), list.names.end(), CaseInsensitiveLess);
  }
  return list;
}
