// The statistics posts against a collector on loopback: consent first, what
// the bodies hold (and never hold), and an endpoint that fails or hangs.
#include "app/usage_posts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <stdexcept>

#include "app/agreement.h"
#include "app/analytics.h"
#include "app/crash_record.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/http_server.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/usage_record.h"

namespace {

constexpr const char* kApiKey = "sk-very-secret-key-0123";
constexpr const char* kUserNotes = "My bank is Cobalt Savings";

// The maker's endpoint as a loopback stand-in: keeps every body; answers 200,
// 500, or holds the answer until released.
class Collector {
 public:
  Collector() {
    auto port = server_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
      std::unique_lock lock(lock_);
      bodies_.push_back(request.body);
      paths_.push_back(request.path);
      arrived_.notify_all();
      arrived_.wait(lock, [&] { return !hold_; });
      writer.Send(status_, "text/plain", "ok");
    });
    EXPECT_TRUE(port.ok());
    url = "http://127.0.0.1:";
    url.append(std::to_string(port.value_or(0))).append("/analytics.php");
  }
  ~Collector() {
    Release();
    server_.Stop();
  }
  // Waits for the n-th body (the bound only catches a hang).
  std::string Body(size_t n) {
    std::unique_lock lock(lock_);
    arrived_.wait_for(lock, std::chrono::seconds(60), [&] { return bodies_.size() > n; });
    return bodies_.size() > n ? bodies_[n] : std::string();
  }
  size_t Count() {
    std::lock_guard lock(lock_);
    return bodies_.size();
  }
  void Answer(int status) {
    std::lock_guard lock(lock_);
    status_ = status;
  }
  void Hold() {
    std::lock_guard lock(lock_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard lock(lock_);
    hold_ = false;
    arrived_.notify_all();
  }

  std::string url;

 private:
  HttpServer server_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> bodies_, paths_;
  int status_ = 200;
  bool hold_ = false;
};

class PostsBench {
 public:
  // `data`: the program's per-user folder, when a test needs a fixed one.
  explicit PostsBench(const std::string& data = {})
      : dataFolder(data.empty() ? JoinPath(folder.path(), "appdata") : data) {
    EXPECT_TRUE(MakeFolders(agentFolder).ok());
    EXPECT_TRUE(WriteFileAtomic(JoinPath(agentFolder, "System"), "[Brain]\nprompt\n").ok());
    EXPECT_TRUE(WriteFileAtomic(JoinPath(agentFolder, "agent.htm"), "<!doctype html>\n").ok());
    store.Reset();
    Json& d = store.Document();
    d["statsURL"] = collector.url;
    d["brain"]["apiKey"] = kApiKey;
    d["userNotes"] = kUserNotes;
    UsageStart(dataFolder);
    ResetExitPostForTesting();
  }
  ~PostsBench() { UsageResetForTesting(); }
  void Agree() { RecordAgreement(store.Document(), agentFolder, CivilTime{2026, 12, 13, 1, 0, 0}, "1.0"); }
  Json BodyJson(size_t n) { return Json::Parse(collector.Body(n)).value_or(Json()); }

  ScratchFolder folder;
  std::string agentFolder = JoinPath(folder.path(), "agent");
  std::string dataFolder;
  Collector collector;
  TSettingsStore store{JoinPath(agentFolder, "config.json")};
  TUsagePosts posts{store, agentFolder, dataFolder};
};

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.GetMembers()) keys.push_back(key);
  return keys;
}

void ExpectNothingPrivate(const std::string& body) {
  for (const char* secret : {kApiKey, kUserNotes, "Open my invoice", "data:image", "/9j/"}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret << " in " << body;
  }
}

[[noreturn]] void ThrowLengthError() { throw std::length_error("a fault for the test"); }
// An exception that nothing catches: std::terminate runs with it current.
void ThrowWhereNothingCatches() noexcept { ThrowLengthError(); }

}  // namespace

TEST(UsagePosts, NothingBeforeTheAgreementThenTheStartAndExitPosts) {
  PostsBench bench;
  UsageEvent("agreement shown");
  bench.posts.AtStart("C:\\Quavel\\agent.exe");
  bench.posts.StartOfUse();
  bench.posts.AtExit();
  EXPECT_EQ(bench.collector.Count(), 0u);  // every one of them was refused without a thread

  bench.Agree();
  UsageEvent("agreed");
  UsageFactJson("report", R"({"brain":{"model":"small.gguf","fit":"fits"}})");
  bench.posts.StartOfUse();
  const Json start = bench.BodyJson(0);
  EXPECT_EQ(Keys(start), (std::vector<std::string>{"key", "app", "version", "installation", "machine"}));
  EXPECT_TRUE(std::regex_match(start["key"].AsString(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(start["app"].AsString(), "Quavel AI");
  EXPECT_TRUE(std::regex_match(start["installation"].AsString(), std::regex("[0-9A-F]{32}")));
  EXPECT_EQ(start["machine"]["bits"].AsInt(), 64);
  EXPECT_EQ(start["machine"]["report"]["brain"]["fit"].AsString(), "fits");
  ExpectNothingPrivate(start.Dump());

  UsageEvent("first message");
  UsageClose();
  bench.posts.AtExit();
  const Json exit = bench.BodyJson(1);
  EXPECT_EQ(Keys(exit), (std::vector<std::string>{"key", "app", "version", "installation", "sessionOnly", "session"}));
  EXPECT_EQ(exit["installation"], start["installation"]);
  EXPECT_EQ(exit["session"]["end"].AsString(), "exit");
  EXPECT_NE(exit["session"]["timeline"].Dump().find("first message"), std::string::npos);
  ExpectNothingPrivate(exit.Dump());
  EXPECT_TRUE(Json::Parse(UsageText()).value()["sent"].AsBool());
  bench.posts.AtExit();  // once per run
  EXPECT_EQ(bench.collector.Count(), 2u);
}

TEST(UsagePosts, WithoutStatisticsOnlyTheProgramIsNamed) {
  PostsBench bench;
  bench.Agree();
  bench.store.Document()["sendStats"] = false;
  bench.posts.StartOfUse();
  EXPECT_EQ(Keys(bench.BodyJson(0)), (std::vector<std::string>{"key", "app", "version", "installation"}));
  UsageClose();
  bench.posts.AtExit();
  EXPECT_EQ(bench.collector.Count(), 1u);  // no exit post was started
}

TEST(UsagePosts, AFailingOrHangingEndpointKeepsTheRecordForTheNextRun) {
  for (const bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "hangs" : "answers 500");
    PostsBench bench;
    bench.Agree();
    if (hang) {
      bench.collector.Hold();
    } else {
      bench.collector.Answer(500);
    }
    UsageClose();
    // The endpoint never answers while held: the wait is what ends it.
    bench.posts.AtExit(hang ? 200 : 60'000);
    EXPECT_FALSE(Json::Parse(UsageText()).value()["sent"].AsBool());
    bench.collector.Release();
    // The next run sends the record with its start-of-use post.
    const std::string previous = UsageText();
    UsageStart(bench.dataFolder);
    EXPECT_EQ(UsagePending(), previous);
    bench.posts.StartOfUse();
    EXPECT_EQ(bench.BodyJson(1)["session"].Dump(), previous);
  }
}

TEST(UsagePosts, TheInstallationIdentityIsMadeOnceAndKept) {
  ScratchFolder folder;
  RefreshInstallationFile(folder.path(), "C:\\Quavel\\agent.exe");
  const std::string first = ReadFileBytes(JoinPath(folder.path(), "installation.id")).value_or("");
  ASSERT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{32}\r\nC:\\\\Quavel\\\\agent.exe\r\n"))) << first;
  RefreshInstallationFile(folder.path(), "D:\\Apps\\agent.exe");
  const std::string second = ReadFileBytes(JoinPath(folder.path(), "installation.id")).value_or("");
  EXPECT_EQ(second, first.substr(0, 32) + "\r\nD:\\Apps\\agent.exe\r\n");
  EXPECT_EQ(InstallationId(folder.path()), first.substr(0, 32));
}

TEST(UsagePosts, ACrashIsRecordedAndTravelsWithTheNextStart) {
  // A death test may run in a fresh copy of this program: the dying run's
  // folder is one both can name.
  const std::string dataFolder = JoinPath(ParentFolder(SiblingProgramPath("agent_app_tests")), "crash-test-appdata");
  (void)RemoveFile(JoinPath(dataFolder, "session.json"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        UsageStart(dataFolder);
        UsageEvent("first message");
        InstallCrashRecorder();
        ThrowWhereNothingCatches();
      },
      "");
  const std::string crashed = ReadFileBytes(JoinPath(dataFolder, "session.json")).value_or("");
  const Json record = Json::Parse(crashed).value_or(Json());
  EXPECT_EQ(record["crash"].AsString(), "std::length_error") << crashed;
  EXPECT_FALSE(record["closed"].AsBool(true));

  // The next start: the crashed run's record goes with the start-of-use post.
  PostsBench bench(dataFolder);
  EXPECT_EQ(UsagePending(), Trim(crashed));
  bench.Agree();
  bench.posts.StartOfUse();
  const Json start = bench.BodyJson(0);
  EXPECT_EQ(start["session"]["crash"].AsString(), "std::length_error") << start.Dump();
  EXPECT_NE(start["session"]["timeline"].Dump().find("first message"), std::string::npos);
}
