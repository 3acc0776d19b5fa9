// download_bench: the download engine against curl, fetching the same file
// from Debian's nginx on loopback to the same disk. The engine verifies the
// SHA-256 digest as it goes (on a thread of its own); curl only writes. Ends
// with the line
//   download engine_mbps=X curl_mbps=Y ratio=Z
// (megabytes of 10^6 bytes per second, best of the rounds; ratio = engine / curl).
//   download_bench [--size-mb N] [--rounds R]     (1024 MiB and 3 rounds by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/main_thread.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"
#include "download_server/loopback_nginx.h"
#include "models/model_downloader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Writes `size` bytes of a fast pseudo-random stream (incompressible, so no
// layer can shortcut it) and returns their digest.
Result<std::string> WriteServedFile(const std::string& path, uint64_t size) {
  auto file = AppendFile::Open(path);
  if (!file) return MakeError(file.error());
  Sha256 hash;
  std::string block(8u << 20, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint64_t left = size; left > 0;) {
    const size_t now = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    for (size_t i = 0; i + 8 <= now; i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(block.data() + i, &state, 8);
    }
    const std::string_view piece(block.data(), now);
    if (Status written = file->Write(piece); !written) return MakeError(written.error());
    hash.Update(piece);
    left -= now;
  }
  return hash.FinishHex();
}

// Dirty pages of the last run must not slow the next one down.
void FlushDisks() { (void)RunProgram({"/bin/sync"}); }

Result<double> TimeCurl(const std::string& url, const std::string& dest, uint64_t size) {
  FlushDisks();
  const auto start = Clock::now();
  auto run = RunProgram({"/usr/bin/curl", "-s", "-S", "-f", "-o", dest, url});
  const double seconds = Seconds(start);
  if (!run) return MakeError(run.error());
  if (run->exit_code != 0) return MakeError("curl failed: " + run->output);
  if (FileSize(dest).value_or(0) != size) return MakeError("curl wrote a file of the wrong size");
  (void)RemoveFile(dest);
  return seconds;
}

Result<double> TimeEngine(const std::string& url, const std::string& dest, const std::string& sha256) {
  FlushDisks();
  TDLJob job;
  job.URL = url;
  job.Dest = dest;
  job.Name = "bench.bin";
  job.Sha256 = sha256;
  const auto start = Clock::now();
  const DownloadOutcome outcome = RunDownloaderHere({job}, [](std::string, int) {});
  const double seconds = Seconds(start);
  if (!outcome.ok) return MakeError("the engine failed: " + outcome.error);
  (void)RemoveFile(dest);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size_mb = 1024;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--size-mb") {
      size_mb = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: download_bench [--size-mb N] [--rounds R]\n");
      return 2;
    }
  }
  const uint64_t size = size_mb << 20;
  LoopbackNginx nginx;
  if (Status started = nginx.Start(); !started) {
    std::fprintf(stderr, "download_bench: %s\n", started.error().c_str());
    return 1;
  }
  auto sha = WriteServedFile(nginx.FilePath("bench.bin"), size);
  if (!sha) {
    std::fprintf(stderr, "download_bench: %s\n", sha.error().c_str());
    return 1;
  }
  if (Status opened = InitMainThread(); !opened) return 1;
  ScratchFolder scratch;
  const std::string url = nginx.Url("bench.bin");
  double best_engine = 0;
  double best_curl = 0;
  for (int round = 1; round <= rounds; ++round) {
    // Which goes first alternates, so neither always meets a warmer cache.
    Result<double> engine = MakeError("not run");
    Result<double> curl = MakeError("not run");
    if (round % 2 == 1) {
      engine = TimeEngine(url, JoinPath(scratch.path(), "engine.bin"), *sha);
      curl = TimeCurl(url, JoinPath(scratch.path(), "curl.bin"), size);
    } else {
      curl = TimeCurl(url, JoinPath(scratch.path(), "curl.bin"), size);
      engine = TimeEngine(url, JoinPath(scratch.path(), "engine.bin"), *sha);
    }
    if (!engine || !curl) {
      std::fprintf(stderr, "download_bench: %s\n", (!engine ? engine.error() : curl.error()).c_str());
      return 1;
    }
    std::printf("round %d size_mb=%llu engine_s=%.3f curl_s=%.3f\n", round, static_cast<unsigned long long>(size_mb),
                *engine, *curl);
    std::fflush(stdout);
    if (best_engine == 0 || *engine < best_engine) best_engine = *engine;
    if (best_curl == 0 || *curl < best_curl) best_curl = *curl;
  }
  ShutdownMainThread();
  const double engine_mbps = static_cast<double>(size) / 1e6 / best_engine;
  const double curl_mbps = static_cast<double>(size) / 1e6 / best_curl;
  std::printf("download engine_mbps=%.1f curl_mbps=%.1f ratio=%.2f\n", engine_mbps, curl_mbps, engine_mbps / curl_mbps);
  return 0;
}
