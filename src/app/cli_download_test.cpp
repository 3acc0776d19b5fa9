// "agent-cli download" as a program: killed half-way through a slow download,
// then run again, it resumes the ".part" file with a range and finishes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"

namespace {

// Only a hang takes this long.
constexpr int kHangMs = 60'000;

// Reads the child's output until `done` holds for it (or the child ends).
bool ReadUntil(ChildProcess& child, std::string& output, const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  while (std::chrono::steady_clock::now() < deadline) {
    child.ReadAvailable(output);
    if (done(output)) return true;
    if (child.OutputEnded()) return false;
    child.WaitForActivity(100);
  }
  return false;
}

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Bytes done in the last complete progress line; 0 before the first.
int64_t BytesDone(const std::string& output) {
  const auto lines = Lines(output);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    Result<Json> parsed = Json::Parse(*line);
    if (parsed.ok() && parsed->Has("rows")) return (*parsed)["rows"].At(0)["d"].AsInt();
  }
  return 0;
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return bytes;
}

TEST(CliDownload, AKilledRunIsResumedByTheNextOne) {
  ScratchFolder scratch;
  const std::string served = JoinPath(scratch.path(), "served");
  ASSERT_TRUE(MakeFolders(served).ok());
  const std::string content = Bytes(2u << 20);
  ASSERT_TRUE(WriteFileAtomic(JoinPath(served, "model.bin"), content).ok());

  auto server = ChildProcess::Start({SiblingProgramPath("download-standin"), "--folder", served});
  ASSERT_TRUE(server.ok()) << server.error();
  std::string server_output;
  ASSERT_TRUE(ReadUntil(*server, server_output, [](const std::string& out) { return out.find('\n') != std::string::npos; }))
      << server_output;
  const size_t at = server_output.find("listening on port ");
  ASSERT_NE(at, std::string::npos) << server_output;
  const std::string base = "http://127.0.0.1:" + std::to_string(std::atoi(server_output.c_str() + at + 18)) + "/";

  const std::string dest = JoinPath(JoinPath(scratch.path(), "models"), "model.bin");
  const std::string sha = Sha256Hex(content);
  const std::string cli = SiblingProgramPath("agent-cli");

  // A slow line (about 5 s for the file): killed once some of it is on disk.
  auto first = ChildProcess::Start({cli, "download", base + "model.bin?rate=400000", "--to", dest, "--sha256", sha});
  ASSERT_TRUE(first.ok()) << first.error();
  std::string first_output;
  ASSERT_TRUE(ReadUntil(*first, first_output, [](const std::string& out) { return BytesDone(out) >= 200'000; }))
      << first_output;
  first->Kill();
  ASSERT_TRUE(first->Wait(kHangMs));
  EXPECT_FALSE(FileExists(dest));
  const uint64_t kept = FileSize(dest + ".part").value_or(0);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, content.size());

  RunOptions options;
  options.timeout_ms = kHangMs;
  auto second = RunProgram({cli, "download", base + "model.bin", "--to", dest, "--sha256", sha}, options);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->exit_code, 0) << second->output;
  const auto lines = Lines(second->output);
  ASSERT_FALSE(lines.empty()) << second->output;
  const Result<Json> result = Json::Parse(lines.back());
  ASSERT_TRUE(result.ok()) << lines.back();
  EXPECT_TRUE((*result)["ok"].AsBool()) << lines.back();
  EXPECT_EQ((*result)["file"].AsString(), dest);
  EXPECT_TRUE(ReadFileBytes(dest).value_or("") == content);
  EXPECT_FALSE(FileExists(dest + ".part"));

  // The second run asked for the rest, and got it.
  const std::string resumed = "request /model.bin range=bytes=" + std::to_string(kept) + "- status=206";
  EXPECT_TRUE(ReadUntil(*server, server_output, [&](const std::string& out) { return out.find(resumed) != std::string::npos; }))
      << server_output;
}

TEST(CliDownload, ACommandLineWithoutATargetIsRefused) {
  RunOptions options;
  options.timeout_ms = kHangMs;
  auto usage = RunProgram({SiblingProgramPath("agent-cli"), "download", "http://127.0.0.1:9/x", "--to"}, options);
  ASSERT_TRUE(usage.ok()) << usage.error();
  EXPECT_EQ(usage->exit_code, 2) << usage->output;
  EXPECT_NE(usage->output.find("usage:"), std::string::npos) << usage->output;
}

}  // namespace
