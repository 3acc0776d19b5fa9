/*
 * Fetches the model catalogue and the update description over HTTP on detached threads.
 * RefreshCatalogueFile downloads and sanity-checks a catalogue and compares its version with the
 * local file. It swaps the new file in through ".tmp" and ".prev" files so that a failed step
 * restores the old catalogue. TModelsRefresh calls its callback on the worker thread. TUpdateCheck
 * calls its callback only for a newer build, and hands that call to the main thread.
 */
#include "models/catalogue_refresh.h"

#include <thread>
#include <utility>

#include "base/files.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/text.h"
#include "models/catalogue.h"

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr int kIoTimeoutMs = 30'000;
constexpr int kRedirects = 5;
// Bodies are capped at 16 MiB. Responses of 50 bytes or fewer are rejected as catalogues.
constexpr size_t kMaxBodyBytes = 16u << 20;
constexpr size_t kShortestCatalogue = 50;

Result<std::string> Fetch(const std::string& url, const char* userAgent) {
  HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", userAgent}};
  request.connect_timeout_ms = kConnectTimeoutMs;
  request.read_timeout_ms = kIoTimeoutMs;
  request.write_timeout_ms = kIoTimeoutMs;
  request.max_redirects = kRedirects;
  request.max_body_bytes = kMaxBodyBytes;
  Result<HttpResponse> response = HttpSend(request);
  // Transport failures such as timeouts or too many redirects pass through with the client's
  // message.
  if (!response.ok()) return MakeError(response.error());
  // An error page is no catalogue, whatever it says.
  if (response->status < 200 || response->status > 299) {
    return MakeError("GET " + url + ": status " + std::to_string(response->status));
  }
  return std::move(response->body);
}

// Runs `body` on a thread of its own that nobody waits for.
bool StartDetached(std::function<void()> body) {
  // Creating the thread can throw. The caller then gets false and the body never runs.
  try {
    std::thread([body = std::move(body)] {
      // An exception escaping a detached thread would end the program, so it is logged here
      // instead.
      try {
        body();
      } catch (...) {
        LogWarning("a model server check ended with an exception");
      }
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

RefreshOutcome RefreshCatalogueFile(const std::string& url, const std::string& path) {
  Result<std::string> body = Fetch(url, kRefreshUserAgent);
  if (!body.ok()) {
    LogInfo("catalogue refresh: " + body.error());
    return RefreshOutcome::kFailed;
  }
  // This cheap check runs before parsing. A tiny body, or one that never mentions a "brain" key,
  // is rejected.
  if (body->size() <= kShortestCatalogue || body->find("\"brain\"") == std::string::npos) {
    return RefreshOutcome::kRejected;
  }
  const Result<Json> fresh = Json::Parse(*body);
  // A parse failure and a missing version both end as -1, which is rejected.
  const int64_t newVersion = fresh.ok() ? CatalogueVersion(*fresh) : -1;
  if (newVersion < 0) return RefreshOutcome::kRejected;
  const Result<Json> local = LoadCatalogue(path);
  // A missing or broken local file reads as -1, so any valid new version replaces it. An equal
  // version is kept as it is.
  const int64_t localVersion = local.ok() ? CatalogueVersion(*local) : -1;
  if (localVersion >= newVersion) return RefreshOutcome::kNotNewer;

  const std::string temp = path + ".tmp";
  const std::string previous = path + ".prev";
  // The body is written beside the catalogue first, so a write failure leaves the live file
  // untouched.
  if (!WriteFileAtomic(temp, *body).ok()) return RefreshOutcome::kFailed;
  const bool hadCatalogue = FileExists(path);
  if (hadCatalogue) {
    (void)RemoveFile(previous);
    if (!MoveFileReplacing(path, previous).ok()) {
      (void)RemoveFile(temp);
      return RefreshOutcome::kFailed;
    }
  }
  if (!MoveFileReplacing(temp, path).ok()) {
    // Never leave the program without the catalogue it had.
    if (hadCatalogue) (void)MoveFileReplacing(previous, path);
    (void)RemoveFile(temp);
    return RefreshOutcome::kFailed;
  }
  LogInfo("catalogue refreshed to version " + std::to_string(newVersion));
  return RefreshOutcome::kReplaced;
}

// The callback runs on the worker thread, not the main thread. When the thread cannot start, it is
// never called and Start returns false.
bool TModelsRefresh::Start(std::string url, std::string path, std::function<void(RefreshOutcome)> finished) {
  return StartDetached([url = std::move(url), path = std::move(path), finished = std::move(finished)] {
    const RefreshOutcome outcome = RefreshCatalogueFile(url, path);
    if (finished) finished(outcome);
  });
}

std::optional<UpdateInfo> ParseUpdateDescription(std::string_view body, int64_t programBuild) {
  const std::string text = Trim(body);
  if (text.empty()) return std::nullopt;
  const Result<Json> description = Json::Parse(text);
  if (!description.ok() || !description->IsObject()) return std::nullopt;
  const Json* build = description->Find("build");
  // Only an integer build above the program's counts. For example, 118 against 117 is an update,
  // while 117 is not.
  if (!build || !build->IsInt() || build->AsInt() <= programBuild) return std::nullopt;
  UpdateInfo info;
  info.build = build->AsInt();
  info.version = (*description)["version"].AsString();
  info.url = (*description)["url"].AsString();
  // An address not starting with "http" (in any case) is cleared, but the update is still
  // reported.
  if (!StartsWithIgnoreCase(info.url, "http")) info.url.clear();
  const Json& notes = (*description)["notes"];
  // Array notes are joined with CRLF, and any other value is read as a single string.
  if (notes.IsArray()) {
    for (const Json& line : notes.GetItems()) {
      if (!info.notes.empty()) info.notes += "\r\n";
      info.notes += line.AsString();
    }
  } else {
    info.notes = notes.AsString();
  }
  return info;
}

std::optional<UpdateInfo> CheckForUpdate(const std::string& url, int64_t programBuild) {
  Result<std::string> body = Fetch(url, kUpdateUserAgent);
  if (!body.ok()) {
    LogInfo("update check: " + body.error());
    return std::nullopt;
  }
  return ParseUpdateDescription(*body, programBuild);
}

bool TUpdateCheck::Start(std::string url, int64_t programBuild, std::function<void(const UpdateInfo&)> onResult) {
  return StartDetached([url = std::move(url), programBuild, onResult = std::move(onResult)] {
    const std::optional<UpdateInfo> update = CheckForUpdate(url, programBuild);
    // Nothing is delivered when the check fails or finds no newer build.
    if (update && onResult) (void)RunOnMainThread([&] { onResult(*update); });
  });
}
