#include "models/model_downloader.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <utility>

#include "base/files.h"
#include "base/http_client.h"
#include "base/http_wire.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/stay_awake.h"
#include "base/text.h"
#include "models/download_answer.h"
#include "models/download_hash.h"
#include "models/download_progress.h"
#include "models/download_unpack.h"

struct TModelDownloader::Shared {
  TDLJobs jobs;  // handed to the thread, which owns them from then on
  DownloadSettings settings;
  Poster post;

  std::mutex callbacks_mutex;
  ProgressHandler on_progress;
  DoneHandler on_done;

  std::atomic<bool> paused{false};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  // Shuts the current request's connection down for Cancel (under its own lock).
  HttpAbort abort;
};

namespace {

using Clock = std::chrono::steady_clock;
using Shared = TModelDownloader::Shared;

constexpr int kAttempts = 5;
constexpr int kReportEveryMs = 250;
constexpr int kPauseStepMs = 150;
constexpr int kRetryStepMs = 100;
constexpr int kMaxRedirects = 10;
constexpr size_t kHashBlock = 1 << 20;
constexpr const char* kUserAgent = "Mozilla/5.0 (model-fetch)";
constexpr const char* kIncomplete = "incomplete (connection dropped)";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The transport's words without the "HTTP GET <url>: " in front: the address
// tells the user nothing new, and words in it ("tls", "host") would mislead
// the error category.
std::string WithoutRequestLabel(const std::string& error) {
  if (!error.starts_with("HTTP ")) return error;
  const size_t colon = error.find(": ");
  return colon == std::string::npos ? error : error.substr(colon + 2);
}

// What a later request may send as If-Range, so that a file changed on the
// server comes whole (200) instead of as a range of the new one. Weak
// validators are not allowed there.
std::string Validator(const HttpResponse& head) {
  const std::string etag = FindHeader(head.headers, "ETag");
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return FindHeader(head.headers, "Last-Modified");
}

void PostProgress(const std::shared_ptr<Shared>& shared, std::string rows, int percent) {
  shared->post([shared, rows = std::move(rows), percent] {
    TModelDownloader::ProgressHandler handler;
    {
      std::lock_guard lock(shared->callbacks_mutex);
      handler = shared->on_progress;
    }
    if (handler) handler(rows, percent);
  });
}

void PostDone(const std::shared_ptr<Shared>& shared, bool ok, std::string error) {
  shared->post([shared, ok, error = std::move(error)] {
    TModelDownloader::DoneHandler handler;
    {
      std::lock_guard lock(shared->callbacks_mutex);
      handler = shared->on_done;
    }
    if (handler) handler(ok, error);
  });
}

// One run of the downloader over its jobs, on the downloader's thread.
class DownloadRun {
 public:
  explicit DownloadRun(std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), settings_(shared_->settings), jobs_(std::move(shared_->jobs)) {}

  // Fetches every job in order; the first file that fails stops the queue.
  void Execute();

 private:
  enum class Fetched { kDone, kFetchWhole };

  bool Cancelled() const { return shared_->cancelled.load(); }
  Status DownloadOne(TDLJob& job);
  Result<Fetched> Fetch(TDLJob& job, const std::string& part);
  Status CatchUpHash(const std::string& part, uint64_t size);
  Status Finish(TDLJob& job, const std::string& part);
  Status Unpack(const TDLJob& job);
  bool OnData(TDLJob& job, int64_t length, int64_t position);
  void WaitBeforeRetry(int failures);
  void Report();

  std::shared_ptr<Shared> shared_;
  const DownloadSettings& settings_;
  TDLJobs jobs_;
  int64_t start_ms_ = 0;
  int64_t last_report_ms_ = 0;
  int64_t offset_ = 0;  // bytes of the current file on disk before this response
  DownloadSpeedMeter speed_;
  std::string retry_message_;  // "re"
  std::string last_error_;     // "le"
  int retries_ = 0;            // "rt"
  // The digest of the current file's ".part" so far: kept across attempts, so
  // a resume hashes only what it has not seen yet.
  std::unique_ptr<BackgroundSha256> hash_;
  uint64_t hashed_ = 0;
  std::string validator_;  // of the current file's last answer
};

void DownloadRun::Execute() {
  StayAwakeScope awake;
  bool ok = true;
  std::string error;
  start_ms_ = NowMs();
  for (TDLJob& job : jobs_) {
    if (job.Total <= 0) job.Total = job.Size;
    // A pack is unpacked even when its file is there: it may have been left
    // before unpacking.
    if (FileExists(job.Dest) && job.UnzipTo.empty()) {
      job.State = TDLJob::kReady;
      job.Done = job.Total;
    } else {
      job.State = TDLJob::kQueued;
    }
  }
  Report();  // files already there show as ready at once

  for (TDLJob& job : jobs_) {
    if (Cancelled()) break;
    if (job.State == TDLJob::kReady) continue;
    job.State = TDLJob::kDownloading;
    hash_.reset();
    hashed_ = 0;
    validator_.clear();
    Report();
    Status result;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      result = DownloadOne(job);
      if (result.ok() || Cancelled()) break;
      last_error_ = result.error();
      ++retries_;
      LogWarning("Download of " + job.Name + " failed (attempt " + std::to_string(attempt) + "): " + result.error());
      if (attempt < kAttempts) {
        retry_message_ = "Connection problem: " + result.error() + ". Trying again (" + std::to_string(attempt + 1) +
                         " of " + std::to_string(kAttempts) + ")\u2026";
      }
      Report();  // the last failure too: the page and the statistics see every retry count
      if (attempt < kAttempts) WaitBeforeRetry(attempt);
    }
    if (!result.ok()) {
      ok = false;
      error = Cancelled() ? "cancelled" : job.Name + ": " + result.error();
      break;
    }
    job.State = TDLJob::kReady;
    job.Done = job.Total;
    Report();
  }
  if (Cancelled()) {
    ok = false;
    error = "cancelled";
  }
  PostDone(shared_, ok, std::move(error));
}

Status DownloadRun::DownloadOne(TDLJob& job) {
  if (Cancelled()) return MakeError("cancelled");
  job.State = TDLJob::kDownloading;
  offset_ = 0;
  speed_.Restart();
  const std::string part = job.Dest + ".part";
  if (const std::string folder = ParentFolder(job.Dest); !folder.empty()) {
    if (Status made = MakeFolders(folder); !made) return MakeError("could not create the folder on the disk: " + made.error());
  }
  if (!job.UnzipTo.empty() && FileExists(job.Dest)) return Unpack(job);

  for (int round = 0;; ++round) {
    Result<Fetched> fetched = Fetch(job, part);
    if (!fetched) return MakeError(fetched.error());
    if (*fetched == Fetched::kDone) break;
    // The answer to the range did not continue the part: the part is dropped
    // and the file fetched whole, once.
    if (round > 0) return MakeError("the server's answer did not fit the partial download");
    if (Status removed = RemoveFile(part); !removed) return MakeError("could not write the download to the disk: " + removed.error());
    hash_.reset();
    hashed_ = 0;
    job.Done = 0;
  }
  return Finish(job, part);
}

Result<DownloadRun::Fetched> DownloadRun::Fetch(TDLJob& job, const std::string& part) {
  auto opened = AppendFile::Open(part);
  if (!opened) return MakeError("could not write the download to the disk: " + opened.error());
  AppendFile file = std::move(*opened);
  offset_ = static_cast<int64_t>(file.size());
  job.Done = offset_;
  if (!job.Sha256.empty()) {
    if (Status hashed = CatchUpHash(part, file.size()); !hashed) return MakeError(hashed.error());
  }

  HttpRequest request;
  request.url = job.URL;
  request.connect_timeout_ms = settings_.connect_timeout_ms;
  request.read_timeout_ms = settings_.io_timeout_ms;
  request.write_timeout_ms = settings_.io_timeout_ms;
  request.max_redirects = kMaxRedirects;
  request.headers = {{"User-Agent", kUserAgent}};
  if (offset_ > 0) {
    request.headers.emplace_back("Range", "bytes=" + std::to_string(offset_) + "-");
    if (!validator_.empty()) request.headers.emplace_back("If-Range", validator_);
  }

  DownloadAnswer answer;
  bool head_seen = false;
  int64_t length = -1;
  int64_t position = 0;
  std::string write_error;
  bool disk_full = false;
  request.on_head = [&](const HttpResponse& head) {
    head_seen = true;
    answer = JudgeDownloadAnswer(offset_, head);
    validator_ = Validator(head);
    const Result<int64_t> declared = ParseContentLength(head.headers);
    length = declared.ok() ? *declared : -1;
    if (answer.action == DownloadAnswer::kStartOver) {
      // The whole file came instead of the rest: it replaces the part.
      file.Close();
      if (Status removed = RemoveFile(part); !removed) {
        write_error = removed.error();
        return false;
      }
      auto fresh = AppendFile::Open(part);
      if (!fresh) {
        write_error = fresh.error();
        return false;
      }
      file = std::move(*fresh);
      offset_ = 0;
      job.Done = 0;
      hash_.reset();
      hashed_ = 0;
      if (!job.Sha256.empty()) hash_ = std::make_unique<BackgroundSha256>();
    } else if (answer.action != DownloadAnswer::kAppend) {
      return false;
    }
    if (answer.total > 0) job.Total = answer.total;
    return true;
  };
  const auto sink = [&](std::string_view bytes) {
    if (settings_.disk_full_after_bytes >= 0 &&
        file.size() + bytes.size() > static_cast<uint64_t>(settings_.disk_full_after_bytes)) {
      write_error = "Writing \"" + part + "\" failed: no space left (the disk is full)";
      disk_full = true;
      return false;
    }
    if (Status written = file.Write(bytes); !written) {
      write_error = written.error();
      disk_full = file.disk_full();
      return false;
    }
    if (hash_) {
      hash_->Update(bytes);
      hashed_ += bytes.size();
    }
    position += static_cast<int64_t>(bytes.size());
    return OnData(job, length, position);
  };
  const Result<HttpResponse> response = HttpSend(request, sink, &shared_->abort);

  if (Cancelled()) return MakeError("cancelled");
  if (!write_error.empty()) {
    // The part stays: once there is room, the download goes on from there.
    if (disk_full) return MakeError("not enough disk space (" + write_error + ")");
    return MakeError("could not write the download to the disk: " + write_error);
  }
  switch (answer.action) {
    case DownloadAnswer::kRefuse: return MakeError(answer.error);
    case DownloadAnswer::kFetchWhole: return Fetched::kFetchWhole;
    case DownloadAnswer::kAlreadyComplete: return Fetched::kDone;
    default: break;
  }
  if (!response) {
    const std::string error = WithoutRequestLabel(response.error());
    // A connection that broke off inside the body: the part keeps what came.
    if (head_seen && error.find("timed out") == std::string::npos) return MakeError(kIncomplete);
    return MakeError(error);
  }
  if (job.Total > 0 && static_cast<int64_t>(file.size()) < job.Total) return MakeError(kIncomplete);
  return Fetched::kDone;
}

Status DownloadRun::CatchUpHash(const std::string& part, uint64_t size) {
  if (hash_ && hashed_ == size) return {};
  hash_ = std::make_unique<BackgroundSha256>();
  hashed_ = 0;
  if (size == 0) return {};
  auto file = InputFile::Open(part);
  if (!file) return MakeError("could not read the partial download: " + file.error());
  std::string block(kHashBlock, '\0');
  while (hashed_ < size) {
    if (Cancelled()) return MakeError("cancelled");
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kHashBlock, size - hashed_));
    auto got = file->ReadAt(hashed_, block.data(), want);
    if (!got) return MakeError("could not read the partial download: " + got.error());
    if (*got != want) return MakeError("could not read the partial download: it is shorter than before");
    hash_->Update(std::string_view(block.data(), want));
    hashed_ += want;
  }
  return {};
}

Status DownloadRun::Finish(TDLJob& job, const std::string& part) {
  if (!job.Sha256.empty()) {
    job.State = TDLJob::kVerifying;
    Report();
    // Every byte of the part went through the hash: what was on disk before
    // this run when it was opened, the rest as it arrived.
    std::unique_ptr<BackgroundSha256> hash = std::move(hash_);
    hashed_ = 0;
    Result<std::string> digest = hash ? hash->FinishHex() : Result<std::string>(MakeError("no digest"));
    if (!digest || !EqualsIgnoreCase(*digest, Trim(job.Sha256))) {
      // A damaged part would fail every resume: it goes.
      if (Status removed = RemoveFile(part); !removed) LogWarning(removed.error());
      job.Done = 0;
      return MakeError("checksum mismatch (corrupted download)");
    }
  }
  if (Status moved = MoveFileReplacing(part, job.Dest); !moved) {
    return MakeError("could not move the finished download into place: " + moved.error());
  }
  if (!job.UnzipTo.empty()) return Unpack(job);
  return {};
}

Status DownloadRun::Unpack(const TDLJob& job) {
  if (Status unpacked = UnpackDownload(job.Dest, job.UnzipTo); !unpacked) return unpacked;
  if (Status removed = RemoveFile(job.Dest); !removed) LogWarning("The unpacked download stays: " + removed.error());
  return {};
}

bool DownloadRun::OnData(TDLJob& job, int64_t length, int64_t position) {
  if (length >= 1) job.Total = length + offset_;
  job.Done = position + offset_;
  if (position >= 1) retry_message_.clear();
  const int64_t now = NowMs();
  speed_.Sample(now, job.Done);
  if (now - last_report_ms_ >= kReportEveryMs) Report();
  if (shared_->paused.load() && !Cancelled()) {
    speed_.Restart();
    Report();
    while (shared_->paused.load() && !Cancelled()) SleepMs(kPauseStepMs);
  }
  return !Cancelled();
}

void DownloadRun::WaitBeforeRetry(int failures) {
  const std::vector<int>& pauses = settings_.retry_pauses_ms;
  if (pauses.empty()) return;
  int left = pauses[std::min<size_t>(static_cast<size_t>(failures - 1), pauses.size() - 1)];
  while (left > 0 && !Cancelled()) {
    const int step = std::min(left, kRetryStepMs);
    SleepMs(step);
    left -= step;
  }
}

void DownloadRun::Report() {
  const int64_t now = NowMs();
  DownloadStatus status;
  status.speed = speed_.speed();
  status.elapsed_ms = now - start_ms_;
  status.paused = shared_->paused.load();
  status.retry_message = retry_message_;
  status.last_error = last_error_;
  status.retries = retries_;
  last_report_ms_ = now;
  PostProgress(shared_, DownloadRowsText(jobs_, status), DownloadPercent(jobs_));
}

}  // namespace

TModelDownloader::TModelDownloader(TDLJobs jobs, ProgressHandler on_progress, DoneHandler on_done, Poster post,
                                   DownloadSettings settings)
    : shared_(std::make_shared<Shared>()) {
  assert(post);
  shared_->jobs = std::move(jobs);
  shared_->settings = std::move(settings);
  shared_->post = std::move(post);
  shared_->on_progress = std::move(on_progress);
  shared_->on_done = std::move(on_done);
  thread_ = std::thread([shared = shared_] {
    try {
      DownloadRun(shared).Execute();
    } catch (const std::exception& e) {
      // Nothing leaves the thread: the owner hears of it as a failed download.
      LogError(std::string("The downloader stopped: ") + e.what());
      PostDone(shared, false, std::string("the download stopped: ") + e.what());
    } catch (...) {
      LogError("The downloader stopped on an unknown exception");
      PostDone(shared, false, "the download stopped on an internal error");
    }
    shared->finished = true;
  });
}

TModelDownloader::~TModelDownloader() {
  if (!thread_.joinable()) return;
  if (shared_->finished.load()) {
    thread_.join();
    return;
  }
  // An owner that goes first does not want the download to go on.
  shared_->cancelled = true;
  shared_->abort.Abort();
  thread_.detach();
}

void TModelDownloader::SetPaused(bool paused) { shared_->paused = paused; }

bool TModelDownloader::Paused() const { return shared_->paused.load(); }

void TModelDownloader::Cancel() {
  shared_->cancelled = true;
  shared_->paused = false;
  for (int i = 0; i < 40; ++i) {
    shared_->abort.Abort();
    if (Finished()) return;
    SleepMs(50);
  }
}

bool TModelDownloader::Finished() const { return shared_->finished.load(); }

void TModelDownloader::Wait() {
  if (thread_.joinable()) thread_.join();
}

void TModelDownloader::ClearCallbacks() {
  std::lock_guard lock(shared_->callbacks_mutex);
  shared_->on_progress = nullptr;
  shared_->on_done = nullptr;
}

DownloadOutcome RunDownloaderHere(TDLJobs jobs, TModelDownloader::ProgressHandler on_progress,
                                  DownloadSettings settings) {
  DownloadOutcome outcome;
  bool done = false;
  TModelDownloader downloader(
      std::move(jobs), std::move(on_progress),
      [&](bool ok, std::string error) {
        done = true;
        outcome.ok = ok;
        outcome.error = std::move(error);
      },
      [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); }, std::move(settings));
  while (!done) PumpMainThread(50);
  downloader.Wait();
  return outcome;
}
