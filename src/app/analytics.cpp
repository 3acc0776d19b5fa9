#include "app/analytics.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "app/machine_description.h"
#include "app/version.h"
#include "base/files.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/log.h"
#include "base/native_thread.h"
#include "base/random_bytes.h"
#include "base/text.h"

namespace {

constexpr size_t kThreadStack = size_t{4} << 20;
constexpr int kPostTimeoutMs = 15'000;
constexpr const char* kInstallationFile = "installation.id";

std::atomic<bool> exitPostMade{false};

// What a post and the one waiting for it share; the thread keeps it alive
// after a waiter gave up.
struct PostState {
  std::string url;
  std::string body;
  bool sessionOnly = false;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool delivered = false;
};

void RunPost(const std::shared_ptr<PostState>& post) {
  HttpRequest request;
  request.method = "POST";
  request.url = post->url;
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = post->body;
  request.connect_timeout_ms = kPostTimeoutMs;
  request.read_timeout_ms = kPostTimeoutMs;
  request.write_timeout_ms = kPostTimeoutMs;
  auto response = HttpSend(request);
  // Failures are not retried: the record stays on disk for the next run.
  if (!response.ok()) LogInfo("The usage statistics were not delivered: " + response.error());
  std::lock_guard lock(post->lock);
  post->delivered = response.ok() && response->status == 200;
  post->finished = true;
  post->done.notify_all();
}

// TAnalyticsThread: one post on a thread of its own. The thread object is
// let go once started: at exit a post still running is abandoned with the
// process rather than waited for.
bool StartAnalyticsThread(const std::shared_ptr<PostState>& post) {
  auto thread = NativeThread::Start(kThreadStack, [post] { RunPost(post); });
  if (!thread.ok()) {
    LogWarning("The usage statistics thread could not start: " + thread.error());
    return false;
  }
  // Kept where a leak checker can see them; finished ones are joined here.
  static std::mutex threadsLock;
  static auto* threads = new std::vector<NativeThread>();
  std::lock_guard lock(threadsLock);
  std::erase_if(*threads, [](NativeThread& t) {
    if (!t.Finished()) return false;
    t.Join();
    return true;
  });
  threads->push_back(std::move(*thread));
  return true;
}

std::string NewInstallationId() {
  auto bytes = RandomBytes(16);
  if (!bytes.ok()) return {};
  std::string id;
  for (size_t i = 0; i < 4; ++i) {
    // Four numbers below 2,147,483,647, each as 8 hexadecimal digits.
    uint32_t value = 0;
    for (size_t b = 0; b < 4; ++b) value = (value << 8) | static_cast<unsigned char>((*bytes)[i * 4 + b]);
    value %= 2147483647u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    id += digits;
  }
  return id;
}

}  // namespace

std::string AnalyticsEndpointFrom(const std::string& setting) {
  const std::string url = Trim(setting);
  return url.empty() ? kAnalyticsEndpoint : url;
}

std::string InstallationId(const std::string& folder) {
  const std::string path = JoinPath(folder, kInstallationFile);
  if (auto text = ReadFileBytes(path, 64 << 10); text.ok()) {
    const std::string first = Trim(text->substr(0, text->find_first_of("\r\n")));
    if (!first.empty()) return first;
  }
  const std::string id = NewInstallationId();
  if (id.empty()) return id;
  (void)MakeFolders(folder);
  if (Status written = WriteFileAtomic(path, id + "\r\n"); !written) {
    LogWarning("The installation identity could not be kept: " + written.error());
  }
  return id;
}

void RefreshInstallationFile(const std::string& folder, const std::string& programPath) {
  const std::string id = InstallationId(folder);
  if (id.empty()) return;
  if (Status written = WriteFileAtomic(JoinPath(folder, kInstallationFile), id + "\r\n" + programPath + "\r\n");
      !written) {
    LogWarning("The installation identity could not be kept: " + written.error());
  }
}

std::string MachineFactsText() { return DescribeMachine().Dump(); }

std::string AnalyticsBody(const std::string& version, const std::string& installation, bool sessionOnly,
                          const std::string& session, const std::string& machine) {
  Json body = Json::MakeObject();
  body["key"] = kAnalyticsProgramKey;
  body["app"] = kAppTitle;
  body["version"] = version;
  body["installation"] = installation;
  if (sessionOnly) body["sessionOnly"] = true;
  if (!session.empty()) {
    auto parsed = Json::Parse(session);
    if (parsed.ok() && parsed->IsObject()) body["session"] = std::move(*parsed);
  }
  if (!machine.empty()) {
    auto parsed = Json::Parse(machine);
    if (parsed.ok() && parsed->IsObject()) body["machine"] = std::move(*parsed);
  }
  return body.Dump();
}

void SendUsage(const std::string& endpoint, const std::string& folder, const std::string& version,
               const std::string& session, const std::string& extra, bool includeMachine) {
  auto post = std::make_shared<PostState>();
  post->url = endpoint;
  std::string machine;
  if (includeMachine) {
    Json facts = Json::Parse(MachineFactsText()).value_or(Json::MakeObject());
    auto more = Json::Parse(extra.empty() ? "null" : extra);
    if (more.ok() && more->IsObject() && facts.IsObject()) {
      for (const auto& [name, value] : more->GetMembers()) facts[name] = value;
    }
    machine = facts.Dump();
  }
  post->body = AnalyticsBody(version, InstallationId(folder), false, session, machine);
  StartAnalyticsThread(post);
}

bool SendSessionAndWait(const std::string& endpoint, const std::string& folder, const std::string& version,
                        const std::string& session, int timeoutMs) {
  if (session.empty() || exitPostMade.exchange(true)) return false;
  auto post = std::make_shared<PostState>();
  post->url = endpoint;
  post->sessionOnly = true;
  post->body = AnalyticsBody(version, InstallationId(folder), true, session, "");
  if (!StartAnalyticsThread(post)) return false;
  std::unique_lock lock(post->lock);
  post->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return post->finished; });
  return post->finished && post->delivered;
}

void ResetExitPostForTesting() { exitPostMade = false; }
