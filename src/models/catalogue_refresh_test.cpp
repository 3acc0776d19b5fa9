// The catalogue refresh and the update check against a loopback server.
#include "models/catalogue_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/http_server.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"

namespace {

// Serves one body (with a status) and records the User-Agent it was asked with.
class CatalogueServer {
 public:
  // The server listens on a port it picks itself (0 is asked for), and Url is built from the port
  // it reports. Every request, whatever its path, gets the status and body last given to Serve.
  // The mutex is held because the handler and the test's own calls read and write the same three
  // fields.
  CatalogueServer() {
    const Result<int> port = server_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& writer) {
      std::lock_guard lock(mutex_);
      userAgent_ = request.Header("User-Agent");
      writer.Send(status_, "application/json", body_);
    });
    EXPECT_TRUE(port.ok());
    // When Start fails the port stays 0, so Url names port 0 and the tests run on with the EXPECT
    // above already failed.
    port_ = port.ok() ? *port : 0;
  }
  void Serve(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string UserAgent() {
    std::lock_guard lock(mutex_);
    return userAgent_;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/download/agent/models.json"; }

 private:
  HttpServer server_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string userAgent_;
};

// Catalogue(5) is close to ninety characters, with an integer version and a quoted "brain" list,
// so it passes every shape check that the rejected cases are each built to fail.
std::string Catalogue(int version) {
  return R"({"version": )" + std::to_string(version) +
         R"(, "brain": [{"name": "Vision", "model": {"url": "https://models.test/v.gguf"}}]})";
}

// An absent file reads as "(missing)", so a comparison fails showing that word without a separate
// existence check.
std::string Read(const std::string& path) { return ReadFileBytes(path).value_or("(missing)"); }

// Waits for `done`; the bound only catches a hang.
bool WaitFor(const std::function<bool()>& done, bool pump = false) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (pump) {
      PumpMainThread(20);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

}  // namespace

TEST(ModelsRefresh, ReplacesOnlyWithANewerCatalogue) {
  CatalogueServer server;
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "models.json");
  ASSERT_TRUE(WriteFileAtomic(path, Catalogue(5)).ok());
  // Sixty spaces lift the short bodies past the length check, so each is rejected for the reason
  // it names. The unpadded 24-character body is the one that must fail on length alone.
  const std::string padding(60, ' ');
  struct Case {
    const char* what;
    int status;
    std::string body;
    RefreshOutcome outcome;
  } unchanged[] = {
      {"a body without the quoted key brain", 200, R"({"version": 9, "grounder": [], "note": "brainy"})" + padding,
       RefreshOutcome::kRejected},
      {"too short to be a catalogue", 200, R"({"version":9,"brain":[]})", RefreshOutcome::kRejected},
      {"a version that is not an integer", 200, R"({"version": "9", "brain": []})" + padding,
       RefreshOutcome::kRejected},
      {"not JSON", 200, R"({"version": 9, "brain": [)" + padding, RefreshOutcome::kRejected},
      {"an older version", 200, Catalogue(4), RefreshOutcome::kNotNewer},
      {"the same version", 200, Catalogue(5), RefreshOutcome::kNotNewer},
      {"an error page", 404, Catalogue(9), RefreshOutcome::kFailed},
  };
  // Each case must leave version 5 in place with no .prev or .tmp beside it. The 404 serves
  // version 9, newer than 5, and still fails on its status. "brainy" holds the word but not the
  // quoted key.
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.what);
    server.Serve(c.status, c.body);
    EXPECT_EQ(RefreshCatalogueFile(server.Url(), path), c.outcome);
    EXPECT_EQ(Read(path), Catalogue(5));
    EXPECT_FALSE(FileExists(path + ".prev"));
    EXPECT_FALSE(FileExists(path + ".tmp"));
  }
  // Only the last request's User-Agent is kept, and every request above came from
  // RefreshCatalogueFile.
  EXPECT_EQ(server.UserAgent(), "Mozilla/5.0 (models-refresh)");

  // 6 is above the local 5, so the file is replaced and 5 moves to .prev.
  server.Serve(200, Catalogue(6));
  EXPECT_EQ(RefreshCatalogueFile(server.Url(), path), RefreshOutcome::kReplaced);
  EXPECT_EQ(Read(path), Catalogue(6));
  EXPECT_EQ(Read(path + ".prev"), Catalogue(5));
  EXPECT_FALSE(FileExists(path + ".tmp"));

  // The next newer one replaces the kept copy with the one it replaces.
  server.Serve(200, Catalogue(7));
  // Only one earlier copy is kept: .prev now holds 6, and 5 is gone.
  EXPECT_EQ(RefreshCatalogueFile(server.Url(), path), RefreshOutcome::kReplaced);
  EXPECT_EQ(Read(path), Catalogue(7));
  EXPECT_EQ(Read(path + ".prev"), Catalogue(6));

  // No catalogue yet (version -1): the first one is taken, nothing kept beside it.
  const std::string fresh = JoinPath(folder.path(), "fresh.json");
  // Catalogue(0) is taken because 0 is above the -1 that an absent file counts as.
  server.Serve(200, Catalogue(0));
  EXPECT_EQ(RefreshCatalogueFile(server.Url(), fresh), RefreshOutcome::kReplaced);
  EXPECT_EQ(Read(fresh), Catalogue(0));
  EXPECT_FALSE(FileExists(fresh + ".prev"));

  // Nothing listens: silent failure, the catalogue stays.
  EXPECT_EQ(RefreshCatalogueFile("http://127.0.0.1:1/models.json", path), RefreshOutcome::kFailed);
  EXPECT_EQ(Read(path), Catalogue(7));
}

TEST(ModelsRefresh, RunsOnAThreadOfItsOwn) {
  CatalogueServer server;
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "models.json");
  server.Serve(200, Catalogue(2));
  std::atomic<bool> finished{false};
  std::atomic<int> outcome{-1};
  // The callback runs on the refresh thread, so whatever it sets is atomic. An outcome of -1 means
  // it has not run.
  ASSERT_TRUE(TModelsRefresh::Start(server.Url(), path, [&](RefreshOutcome result) {
    outcome = static_cast<int>(result);
    finished = true;
  }));
  ASSERT_TRUE(WaitFor([&] { return finished.load(); }));
  EXPECT_EQ(outcome.load(), static_cast<int>(RefreshOutcome::kReplaced));
  EXPECT_EQ(Read(path), Catalogue(2));
}

// Each body is parsed against program build 100. A newer build shows even when its url is dropped
// (ftp, javascript), and a url beginning with HTTP in capitals is kept. An equal or lower build, a
// build given as a string, a missing build, blank text or HTML show nothing. Notes given as a list
// are joined with CR LF, and a single string is kept as is.
TEST(UpdateCheck, DescriptionsThatShowAnUpdate) {
  struct Case {
    const char* body;
    bool shown;
    const char* version;
    const char* url;
    const char* notes;
  } cases[] = {
      {R"({"build": 120, "version": "1.2", "url": "https://quavel.test/get", "notes": ["Faster.", "Fixes."]})", true,
       "1.2", "https://quavel.test/get", "Faster.\r\nFixes."},
      {R"(  {"build": 101, "url": "HTTP://quavel.test/x", "notes": "One line."}  )", true, "", "HTTP://quavel.test/x",
       "One line."},
      {R"({"build": 101, "url": "ftp://quavel.test/x"})", true, "", "", ""},
      {R"J({"build": 101, "url": "javascript:alert(1)"})J", true, "", "", ""},
      {R"({"build": 100, "version": "1.0"})", false, "", "", ""},
      {R"({"build": 99})", false, "", "", ""},
      {R"({"build": "120"})", false, "", "", ""},
      {R"({"version": "9.9"})", false, "", "", ""},
      {"   ", false, "", "", ""},
      {"<html>", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<UpdateInfo> update = ParseUpdateDescription(c.body, 100);
    ASSERT_EQ(update.has_value(), c.shown);
    if (!update) continue;
    EXPECT_EQ(update->version, c.version);
    EXPECT_EQ(update->url, c.url);
    EXPECT_EQ(update->notes, c.notes);
  }
}

TEST(UpdateCheck, HandsANewerBuildToTheMainThread) {
  // InitMainThread comes first because TUpdateCheck hands its result to the main thread. Here that
  // is the test's own thread, which runs the hand-off while WaitFor pumps, so the plain string is
  // written and read on one thread.
  ASSERT_TRUE(InitMainThread().ok());
  CatalogueServer server;
  server.Serve(200, R"({"build": 7, "version": "0.7", "url": "https://quavel.test/0.7"})");
  // Build 7 is newer than 6 and comes back. Against 7 itself nothing is returned, and an address
  // where nothing listens also gives nothing rather than an error.
  const std::optional<UpdateInfo> direct = CheckForUpdate(server.Url(), 6);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->build, 7);
  EXPECT_EQ(server.UserAgent(), "Mozilla/5.0 (update-check)");
  EXPECT_FALSE(CheckForUpdate(server.Url(), 7).has_value());
  EXPECT_FALSE(CheckForUpdate("http://127.0.0.1:1/update.json", 6).has_value());

  std::atomic<bool> handed{false};
  std::atomic<bool> onMain{false};
  std::string version;
  ASSERT_TRUE(TUpdateCheck::Start(server.Url(), 6, [&](const UpdateInfo& info) {
    onMain = IsOnMainThread();
    version = info.version;
    handed = true;
  }));
  ASSERT_TRUE(WaitFor([&] { return handed.load(); }, true));
  EXPECT_TRUE(onMain.load());
  EXPECT_EQ(version, "0.7");
  ShutdownMainThread();
}
