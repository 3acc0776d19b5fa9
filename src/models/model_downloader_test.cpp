// The download engine against our stand-in server, which drops, stalls,
// ignores ranges and answers errors on request.
#include "models/model_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"
#include "base/zip.h"
#include "download_server/download_standin.h"
#include "models/download_test_support.h"
#include "models/download_texts.h"

using namespace download_test;

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (model-fetch)";

std::vector<std::string> Ranges(const std::vector<DownloadStandinRequest>& requests) {
  std::vector<std::string> ranges;
  for (const auto& request : requests) ranges.push_back(request.range);
  return ranges;
}

std::vector<int> Statuses(const std::vector<DownloadStandinRequest>& requests) {
  std::vector<int> statuses;
  for (const auto& request : requests) statuses.push_back(request.status);
  return statuses;
}

bool AnyRow(const Outcome& outcome, const std::function<bool(const std::string&)>& test) {
  return std::any_of(outcome.rows.begin(), outcome.rows.end(), test);
}

std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  ZipWriter writer;
  for (const auto& [name, data] : entries) EXPECT_TRUE(writer.Add(name, data).ok()) << name;
  return writer.Finish().value_or("");
}

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetFile("m.bin", content_);
    Result<int> port = server_.Start();
    ASSERT_TRUE(port.ok()) << port.error();
  }

  // A path under the scratch folder; `folder` may be empty.
  std::string Path(const std::string& folder, const std::string& name) const {
    return JoinPath(folder.empty() ? scratch_.path() : JoinPath(scratch_.path(), folder), name);
  }

  const std::string content_ = Pattern(300'000);
  const std::string sha_ = Sha256Hex(content_);
  Harness harness_;
  ScratchFolder scratch_;
  DownloadStandin server_;
};

TEST_F(DownloaderTest, FetchesAFileFollowingRedirectsAndReportsItReady) {
  for (const std::string path : {"m.bin", "moved/m.bin"}) {
    SCOPED_TRACE(path);
    const std::string dest = Path(path == "m.bin" ? "plain" : "moved", "model.bin");
    const size_t before = server_.Requests().size();
    const Outcome outcome = harness_.Run({Job(server_.Url(path), dest, sha_)});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(FileText(dest) == content_);
    EXPECT_FALSE(FileExists(dest + ".part"));

    ASSERT_GE(outcome.rows.size(), 2u);
    EXPECT_EQ(FirstRow(outcome.rows.front())["s"].AsString(), "queue");
    EXPECT_EQ(FirstRow(outcome.rows[1])["s"].AsString(), "downloading");
    const Json last = FirstRow(outcome.rows.back());
    EXPECT_EQ(last["n"].AsString(), "model.bin");
    EXPECT_EQ(last["s"].AsString(), "ready");
    EXPECT_EQ(last["d"].AsInt(), 300'000);
    EXPECT_EQ(last["t"].AsInt(), 300'000);
    EXPECT_EQ(outcome.percents.back(), 100);

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size() - before, path == "m.bin" ? 1u : 2u);
    for (size_t i = before; i < requests.size(); ++i) EXPECT_EQ(requests[i].user_agent, kUserAgent);
  }
}

TEST_F(DownloaderTest, AFileAlreadyThereIsReadyWithoutARequest) {
  const std::string dest = Path("", "there.bin");
  ASSERT_TRUE(WriteFileAtomic(dest, "old").ok());
  TDLJob job = Job(server_.Url("m.bin"), dest, sha_);
  job.Size = 10;
  const Outcome outcome = harness_.Run({job});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(FileText(dest), "old");
  EXPECT_TRUE(server_.Requests().empty());
  ASSERT_FALSE(outcome.rows.empty());
  const Json last = FirstRow(outcome.rows.back());
  EXPECT_EQ(last["s"].AsString(), "ready");
  EXPECT_EQ(last["d"].AsInt(), 10);
  EXPECT_EQ(last["t"].AsInt(), 10);
}

TEST_F(DownloaderTest, ADroppedConnectionIsResumedWithARangeOfTheSameFile) {
  const std::string dest = Path("", "model.bin");
  const Outcome outcome = harness_.Run({Job(server_.Url("m.bin?drop=100000"), dest, sha_)});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(FileText(dest) == content_);

  const auto requests = server_.Requests();
  EXPECT_EQ(Ranges(requests), (std::vector<std::string>{"", "bytes=100000-"}));
  EXPECT_EQ(Statuses(requests), (std::vector<int>{200, 206}));
  ASSERT_EQ(requests.size(), 2u);
  // The second request names the entity the first one answered with.
  EXPECT_NE(requests[1].if_range, "");

  EXPECT_TRUE(AnyRow(outcome, [](const std::string& rows) {
    return Member(rows, "re").AsString() ==
               "Connection problem: incomplete (connection dropped). Trying again (2 of 5)\xE2\x80\xA6" &&
           Member(rows, "le").AsString() == "incomplete (connection dropped)" && Member(rows, "rt").AsInt() == 1;
  }));
  // Once bytes flow again the retry message goes; the last error stays.
  EXPECT_EQ(Member(outcome.rows.back(), "re").AsString(), "");
  EXPECT_EQ(Member(outcome.rows.back(), "le").AsString(), "incomplete (connection dropped)");
}

TEST_F(DownloaderTest, APartFromAnEarlierRunIsContinuedOnlyWhenTheServerSendsTheRest) {
  const struct Case {
    const char* what;
    const char* query;
    std::string part;
    std::vector<int> statuses;
  } cases[] = {
      {"range honoured", "", content_.substr(0, 1000), {206}},
      // Wrong bytes in the part: they must go, not stay in front of the file.
      {"range ignored", "?full=1", std::string(1000, 'x'), {200}},
      {"part already whole", "", content_, {416}},
      {"part longer than the file", "", content_ + "more", {416, 200}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = Path(std::to_string(++n), "model.bin");
    ASSERT_TRUE(MakeFolders(ParentFolder(dest)).ok());
    ASSERT_TRUE(WriteFileAtomic(dest + ".part", c.part).ok());
    const size_t before = server_.Requests().size();
    const Outcome outcome = harness_.Run({Job(server_.Url(std::string("m.bin") + c.query), dest)});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(FileText(dest) == content_);
    EXPECT_FALSE(FileExists(dest + ".part"));
    auto requests = server_.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(Statuses(requests), c.statuses);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(c.part.size()) + "-");
  }
}

TEST_F(DownloaderTest, AResumedPartIsVerifiedWhole) {
  // The part's bytes are not the file's: the range continues it, the digest
  // of the whole catches it, the part goes and the next attempt starts over.
  const std::string dest = Path("", "model.bin");
  ASSERT_TRUE(WriteFileAtomic(dest + ".part", std::string(1000, 'x')).ok());
  const Outcome outcome = harness_.Run({Job(server_.Url("m.bin"), dest, sha_)});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(FileText(dest) == content_);
  EXPECT_EQ(Ranges(server_.Requests()), (std::vector<std::string>{"bytes=1000-", ""}));
  EXPECT_EQ(Member(outcome.rows.back(), "le").AsString(), "checksum mismatch (corrupted download)");
}

TEST_F(DownloaderTest, DigestsAreComparedWithoutCase) {
  std::string upper = sha_;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const struct Case {
    const char* what;
    std::string sha256;
    bool ok;
  } cases[] = {{"lower case", sha_, true}, {"capitals", upper, true}, {"wrong", std::string(64, '0'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = Path(c.what, "model.bin");
    const size_t before = server_.Requests().size();
    const Outcome outcome = harness_.Run({Job(server_.Url("m.bin"), dest, c.sha256)});
    EXPECT_EQ(outcome.ok, c.ok) << outcome.error;
    EXPECT_FALSE(FileExists(dest + ".part"));
    if (c.ok) {
      EXPECT_TRUE(FileText(dest) == content_);
      continue;
    }
    EXPECT_EQ(outcome.error, "model.bin: checksum mismatch (corrupted download)");
    EXPECT_EQ(DownloadErrorCategory(outcome.error), "failed: checksum");
    EXPECT_FALSE(FileExists(dest));
    EXPECT_EQ(server_.Requests().size() - before, 5u);
    EXPECT_EQ(Member(outcome.rows.back(), "rt").AsInt(), 5);
  }
}

TEST_F(DownloaderTest, AnErrorStatusFailsTheFileAfterFiveAttemptsAndStopsTheQueue) {
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    const std::string first = Path(std::to_string(status), "first.bin");
    const std::string second = Path(std::to_string(status), "second.bin");
    const size_t before = server_.Requests().size();
    const Outcome outcome = harness_.Run(
        {Job(server_.Url("m.bin?status=" + std::to_string(status)), first), Job(server_.Url("m.bin"), second)});
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.rfind("first.bin: the server answered status code: " + std::to_string(status), 0), 0u)
        << outcome.error;
    EXPECT_EQ(DownloadErrorCategory(outcome.error), "failed: http " + std::to_string(status));
    EXPECT_EQ(server_.Requests().size() - before, 5u);
    EXPECT_FALSE(FileExists(second));
    const Result<Json> last = Json::Parse(outcome.rows.back());
    ASSERT_TRUE(last.ok());
    EXPECT_EQ((*last)["rows"].At(1)["s"].AsString(), "queue");
  }
}

TEST_F(DownloaderTest, AStalledServerTimesOutAndThePartStays) {
  DownloadSettings settings = Quick();
  settings.io_timeout_ms = 300;
  const std::string dest = Path("", "model.bin");
  const Outcome outcome = harness_.Run({Job(server_.Url("m.bin?stall=1000&times=99"), dest)}, settings);
  ASSERT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
  EXPECT_EQ(DownloadErrorCategory(outcome.error), "failed: timeout");
  // Each attempt kept what it got and the next asked for the rest.
  EXPECT_EQ(FileSize(dest + ".part").value_or(0), 5000u);
  const auto ranges = Ranges(server_.Requests());
  ASSERT_EQ(ranges.size(), 5u);
  EXPECT_EQ(ranges[1], "bytes=1000-");
  EXPECT_EQ(ranges[4], "bytes=4000-");
}

TEST_F(DownloaderTest, CancelEndsABlockedReadAtOnce) {
  // The server sends a little and then nothing; the engine waits in a read
  // with the full production time-out when the cancel comes.
  DownloadSettings settings = Quick();
  settings.io_timeout_ms = DownloadSettings().io_timeout_ms;
  const std::string dest = Path("", "model.bin");
  bool cancelled = false;
  bool finished_after_cancel = false;
  const Outcome outcome =
      harness_.Run({Job(server_.Url("m.bin?stall=50000&times=99"), dest)}, settings,
                   [&](TModelDownloader& downloader, const std::string&) {
                     if (cancelled) return;
                     cancelled = true;
                     ASSERT_TRUE(WaitForCondition([&] { return FileSize(dest + ".part").value_or(0) == 50'000; }));
                     downloader.Cancel();
                     finished_after_cancel = downloader.Finished();
                   });
  EXPECT_TRUE(finished_after_cancel);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "cancelled");
  EXPECT_EQ(DownloadErrorCategory(outcome.error), "cancelled");
  EXPECT_EQ(FileSize(dest + ".part").value_or(0), 50'000u);
}

TEST_F(DownloaderTest, TheOwnerFreesItInItsDoneHandlerOrClearsItsCallbacksAndLeaves) {
  const auto post = [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); };
  const auto pump_until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) PumpMainThread(20);
    return done();
  };

  // The main window's way: wait for it and free it in the done handler.
  std::unique_ptr<TModelDownloader> downloader;
  bool ok = false;
  downloader = std::make_unique<TModelDownloader>(
      TDLJobs{Job(server_.Url("m.bin"), Path("", "a.bin"))}, nullptr,
      [&](bool success, std::string) {
        ok = success;
        downloader->Wait();
        downloader.reset();
      },
      post, Quick());
  ASSERT_TRUE(pump_until([&] { return downloader == nullptr; }));
  EXPECT_TRUE(ok);

  // At exit: callbacks cleared, nothing reaches the owner any more, not even
  // calls queued before.
  int calls = 0;
  auto leaving = std::make_unique<TModelDownloader>(
      TDLJobs{Job(server_.Url("m.bin?stall=1000&times=99"), Path("", "b.bin"))},
      [&](std::string, int) { ++calls; }, [&](bool, std::string) { ++calls; }, post);
  ASSERT_TRUE(WaitForCondition([&] { return !server_.Requests().empty(); }));
  leaving->ClearCallbacks();
  leaving.reset();  // still running: cancelled and left to end by itself
  pump_until([] { return PendingMainThreadCalls() == 0; });
  EXPECT_EQ(calls, 0);
}

TEST_F(DownloaderTest, APauseHoldsTheTransferUntilItEnds) {
  const std::string dest = Path("", "model.bin");
  bool paused = false;
  bool saw_paused_row = false;
  const Outcome outcome =
      harness_.Run({Job(server_.Url("m.bin?rate=400000"), dest)}, Quick(),
                   [&](TModelDownloader& downloader, const std::string& rows) {
                     const Json row = FirstRow(rows);
                     if (!paused && row["d"].AsInt() > 0) {
                       paused = true;
                       downloader.SetPaused(true);
                       EXPECT_TRUE(downloader.Paused());
                     } else if (row["s"].AsString() == "paused") {
                       saw_paused_row = Member(rows, "pa").AsBool() && Member(rows, "spd").AsInt() == 0;
                       downloader.SetPaused(false);
                     }
                   });
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(saw_paused_row);
  EXPECT_TRUE(FileText(dest) == content_);
}

TEST_F(DownloaderTest, PacksAreUnpackedIntoTheirFolderAndNowhereElse) {
  server_.SetFile("good.zip", Zip({{"a.txt", "new a"}, {"sub/b.txt", "b"}}));
  server_.SetFile("plain.zip", "not a zip archive at all");
  server_.SetFile("climbing.zip", Zip({{"good.txt", "g"}, {"../evil.txt", "e"}}));
  server_.SetFile("absolute.zip", Zip({{"good.txt", "g"}, {"/evil.txt", "e"}}));
  const struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"good.zip", true}, {"plain.zip", false}, {"climbing.zip", false}, {"absolute.zip", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path(c.name, "unpacked");
    ASSERT_TRUE(MakeFolders(folder).ok());
    ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "a.txt"), "old a").ok());
    const std::string dest = Path(c.name, c.name);
    const Outcome outcome = harness_.Run({Job(server_.Url(c.name), dest, "", folder)});
    ASSERT_EQ(outcome.ok, c.ok) << outcome.error;
    EXPECT_FALSE(FileExists(dest + ".part"));
    if (c.ok) {
      EXPECT_EQ(FileText(JoinPath(folder, "a.txt")), "new a");
      EXPECT_EQ(FileText(JoinPath(JoinPath(folder, "sub"), "b.txt")), "b");
      EXPECT_FALSE(FileExists(dest));
      continue;
    }
    const std::string prefix = std::string(c.name) + ": could not unpack " + c.name + ": ";
    EXPECT_EQ(outcome.error.rfind(prefix, 0), 0u) << outcome.error;
    EXPECT_GT(outcome.error.size(), prefix.size()) << outcome.error;
    EXPECT_EQ(FileText(JoinPath(folder, "a.txt")), "old a");
    EXPECT_FALSE(FileExists(JoinPath(folder, "good.txt")));
    EXPECT_FALSE(FileExists(Path(c.name, "evil.txt")));
    EXPECT_FALSE(FileExists(Path("", "evil.txt")));
  }
}

TEST_F(DownloaderTest, APackLeftBeforeUnpackingIsUnpackedWithoutARequest) {
  const std::string folder = Path("", "unpacked");
  const std::string dest = Path("", "left.zip");
  ASSERT_TRUE(WriteFileAtomic(dest, Zip({{"x.txt", "x"}})).ok());
  const Outcome outcome = harness_.Run({Job(server_.Url("m.bin"), dest, "", folder)});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(FileText(JoinPath(folder, "x.txt")), "x");
  EXPECT_FALSE(FileExists(dest));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(DownloaderTest, AFullDiskIsADiskErrorAndThePartStays) {
  DownloadSettings settings = Quick();
  settings.disk_full_after_bytes = 100'000;
  const std::string dest = Path("", "model.bin");
  const Outcome outcome = harness_.Run({Job(server_.Url("m.bin"), dest, sha_)}, settings);
  ASSERT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error.rfind("model.bin: not enough disk space", 0), 0u) << outcome.error;
  EXPECT_EQ(DownloadErrorCategory(outcome.error), "failed: disk");
  const uint64_t kept = FileSize(dest + ".part").value_or(0);
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 100'000u);
  EXPECT_FALSE(FileExists(dest));
}

}  // namespace
