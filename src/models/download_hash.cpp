/*
 * Hashes a stream on a worker thread. Update cuts the caller's bytes into 1 MiB blocks and queues
 * each full one, with at most four waiting. Run takes the blocks in order, hashes each outside the
 * lock and puts the emptied string in spare_ for reuse. FinishHex queues the partial block, asks
 * Run to drain and end, joins it and reads the digest.
 */
#include "models/download_hash.h"

#include <algorithm>

// thread_ is the last member, so everything Run touches is built before the thread starts.
BackgroundSha256::BackgroundSha256() : thread_([this] { Run(); }) { current_.reserve(kBlock); }

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundSha256::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kBlock - current_.size());
    current_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (current_.size() == kBlock) {
      std::string next;
      {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
          next = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      next.reserve(kBlock);
      Hand(std::exchange(current_, std::move(next)));
    }
  }
}

void BackgroundSha256::Hand(std::string block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || stopping_; });
  waiting_.push_back(std::move(block));
  changed_.notify_all();
}

Result<std::string> BackgroundSha256::FinishHex() {
  if (!thread_.joinable()) return MakeError("the digest was already taken");
  if (!current_.empty()) Hand(std::move(current_));
  current_.clear();
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  return hash_.FinishHex();
}

void BackgroundSha256::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !waiting_.empty() || finishing_ || stopping_; });
    // The destructor's stop wins over draining, and any queued blocks are dropped.
    if (stopping_) return;
    if (waiting_.empty()) return;  // finishing, and everything is hashed
    std::string block = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();  // room for the next block
    lock.unlock();
    // Hashing happens unlocked, so Update can fill and queue the next block meanwhile.
    hash_.Update(block);
    block.clear();
    lock.lock();
    spare_.push_back(std::move(block));
  }
}
