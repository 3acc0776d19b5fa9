// SHA-256 of a download, computed on a thread of its own beside the receiving
// and writing: the downloader's thread only copies the bytes into 1 MiB
// blocks, so verifying costs it little more than a copy. Used by one thread
// (the downloader's); the hashing thread is private.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"

class BackgroundSha256 {
 public:
  BackgroundSha256();
  // Stops the hashing thread, dropping what is still queued.
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Queues the bytes; waits only while several blocks are already waiting.
  void Update(std::string_view bytes);
  // The lower-case hexadecimal digest of everything queued, once hashed.
  // The object takes no bytes afterwards.
  Result<std::string> FinishHex();

 private:
  void Run();
  void Hand(std::string block);

  static constexpr size_t kBlock = 1 << 20;
  static constexpr size_t kMaxWaiting = 4;

  Sha256 hash_;  // the hashing thread's
  std::string current_;  // the block being filled
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;  // hashed blocks, reused
  bool finishing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
