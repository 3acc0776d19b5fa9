// The download engine against a real web server: Debian's nginx on loopback
// (natively, and under Wine the same Linux nginx started through Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"
#include "base/zip.h"
#include "download_server/loopback_nginx.h"
#include "models/download_test_support.h"
#include "models/model_downloader.h"

using namespace download_test;

namespace {

// Every test shares one nginx started for the whole suite, and each gets its own harness and
// scratch folder, so downloaded files never carry over between tests.
class NginxDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nginx_ = new LoopbackNginx();
    const Status started = nginx_->Start();
    ASSERT_TRUE(started.ok()) << started.error();
    // Written once before any test, so every test downloads the same bytes and can compare against
    // Content().
    ASSERT_TRUE(WriteFileAtomic(nginx_->FilePath("model.bin"), Content()).ok());
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    // An ASSERT in SetUpTestSuite only leaves that function, so each test checks again here and
    // fails itself rather than running against no server.
    if (!nginx_ || nginx_->port() == 0) GTEST_FAIL() << "nginx did not start";
  }

  static const std::string& Content() {
    // 3u << 20 is 3,145,728 bytes. It is built once and reused for the digests and the
    // comparisons.
    static const std::string content = Pattern(3u << 20, 7);
    return content;
  }
  // Access-log lines since `before` bytes of the log, once `line` is among
  // them: nginx writes a request's line after its last byte went out, which
  // may be after the client has it all.
  static std::string LogWith(size_t before, const std::string& line) {
    std::string log;
    WaitForCondition([&] {
      // Cutting at `before` keeps requests from earlier tests or earlier loop rounds from
      // matching.
      log = nginx_->AccessLog().substr(before);
      return log.find(line) != std::string::npos;
    });
    return log;
  }

  static LoopbackNginx* nginx_;
  Harness harness_;
  ScratchFolder scratch_;
};

LoopbackNginx* NginxDownloadTest::nginx_ = nullptr;

TEST_F(NginxDownloadTest, FetchesAFileVerifyingItsDigestInEitherCase) {
  const std::string sha = Sha256Hex(Content());
  std::string upper = sha;
  // The downloader compares digests ignoring case, so the upper-case copy must pass too.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const std::string& digest : {sha, upper}) {
    SCOPED_TRACE(digest);
    // Separate folders: if both rounds used one path, the second would find the file already there
    // and mark it ready without any request.
    const std::string dest = JoinPath(JoinPath(scratch_.path(), digest == sha ? "lower" : "upper"), "model.bin");
    const size_t before = nginx_->AccessLog().size();
    const Outcome outcome = harness_.Run({Job(nginx_->Url("model.bin"), dest, digest)});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(FileText(dest) == Content());
    EXPECT_FALSE(FileExists(dest + ".part"));
    // With no ".part" present, no Range and no If-Range are sent. The user agent is the one the
    // downloader sets on every request.
    const std::string line = "GET /model.bin HTTP/1.1 200 range=- if_range=- ua=Mozilla/5.0 (model-fetch)";
    const std::string log = LogWith(before, line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

TEST_F(NginxDownloadTest, ResumesAPartWithARangeThatNginxAnswersWith206) {
  const std::string dest = JoinPath(scratch_.path(), "model.bin");
  // A 1,000,000-byte part is hashed first and then continued from that offset. With no earlier
  // answer, no If-Range goes with the Range.
  ASSERT_TRUE(WriteFileAtomic(dest + ".part", Content().substr(0, 1'000'000)).ok());
  const size_t before = nginx_->AccessLog().size();
  const Outcome outcome = harness_.Run({Job(nginx_->Url("model.bin"), dest, Sha256Hex(Content()))});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_TRUE(FileText(dest) == Content());
  EXPECT_FALSE(FileExists(dest + ".part"));
  const std::string line = "GET /model.bin HTTP/1.1 206 range=bytes=1000000- ";
  const std::string log = LogWith(before, line);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // No 200 shows the part was kept, not dropped and fetched whole.
  EXPECT_EQ(log.find(" 200 "), std::string::npos) << log;
}

TEST_F(NginxDownloadTest, AWrongDigestRemovesThePartAndSaysSo) {
  const std::string dest = JoinPath(scratch_.path(), "model.bin");
  // Sixty-four 'a' characters have a digest's length but cannot match the content.
  const Outcome outcome = harness_.Run({Job(nginx_->Url("model.bin"), dest, std::string(64, 'a'))});
  ASSERT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "model.bin: checksum mismatch (corrupted download)");
  EXPECT_FALSE(FileExists(dest + ".part"));
  EXPECT_FALSE(FileExists(dest));
}

TEST_F(NginxDownloadTest, APackIsUnpackedReplacingAnOlderFile) {
  ZipWriter writer;
  ASSERT_TRUE(writer.Add("runtime/lib.dll", "new library").ok());
  ASSERT_TRUE(writer.Add("version.txt", "2").ok());
  const Result<std::string> zip = writer.Finish();
  ASSERT_TRUE(zip.ok());
  ASSERT_TRUE(WriteFileAtomic(nginx_->FilePath("pack.zip"), *zip).ok());
  const std::string folder = JoinPath(scratch_.path(), "tools");
  ASSERT_TRUE(MakeFolders(folder).ok());
  // An older version.txt is already there and must be replaced by the pack's copy.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(folder, "version.txt"), "1").ok());

  const std::string dest = JoinPath(folder, "pack.zip");
  const Outcome outcome = harness_.Run({Job(nginx_->Url("pack.zip"), dest, Sha256Hex(*zip), folder)});
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(FileText(JoinPath(folder, "version.txt")), "2");
  EXPECT_EQ(FileText(JoinPath(JoinPath(folder, "runtime"), "lib.dll")), "new library");
  // After unpacking, the pack itself is deleted.
  EXPECT_FALSE(FileExists(dest));
  EXPECT_FALSE(FileExists(dest + ".part"));
}

}  // namespace
