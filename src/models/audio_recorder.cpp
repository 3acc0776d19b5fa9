/*
 * Records 16-bit mono samples and saves them as a WAV file. TAudioRecorder keeps the samples and
 * the two peak levels under lock_. It opens the capture device, then starts a TCollectThread that
 * calls Collect every 50 ms, and before closing the device it stops and joins that thread, so the
 * collector's Collect never overlaps Close. TLoopbackDownsampler turns loopback frames into 16 kHz
 * mono by picking frames at a fixed step. StopAndSave copies the samples into bytes and writes
 * them with WriteSpeechWav.
 */
#include "models/audio_recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "models/wav_format.h"

void TLoopbackDownsampler::Append(const void* frames, size_t count, int channels, bool isFloat, bool silent,
                                  int rate, std::vector<int16_t>& out) {
  if (channels < 1 || rate <= 0) return;
  // At 48 kHz the step is 3. The accumulator gains 1 per frame and emits a sample once it reaches
  // the step, so the 3rd, 6th and 9th frames are kept. At 44.1 kHz the fraction left over carries
  // into the next packet.
  const double step = static_cast<double>(rate) / kSpeechRate;
  const auto* floats = static_cast<const float*>(frames);
  const auto* shorts = static_cast<const int16_t*>(frames);
  for (size_t frame = 0; frame < count; ++frame) {
    accumulator_ += 1;
    if (accumulator_ < step) continue;
    accumulator_ -= step;
    // Silent or missing data still emits zeros, so the output keeps its length in time.
    if (silent || frames == nullptr) {
      out.push_back(0);
      continue;
    }
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      const size_t at = frame * static_cast<size_t>(channels) + static_cast<size_t>(c);
      // 16-bit input is scaled into [-1, 1) by dividing by 32768, while float input is used as it
      // is.
      sum += isFloat ? static_cast<double>(floats[at]) : shorts[at] / 32768.0;
    }
    // The clamp keeps floats above 1.0 in range, so 1.5 gives 32767. A pair of 32767 shorts gives
    // 32767/32768 × 32767, which rounds to 32766.
    const double mean = std::clamp(sum / channels, -1.0, 1.0);
    out.push_back(static_cast<int16_t>(std::lround(mean * 32767)));
  }
}

TCollectThread::TCollectThread(TAudioRecorder& recorder) : recorder_(recorder) {
  // Runs on a 4 MiB stack and checks terminated_ before each drain. If the start fails, thread_ is
  // not joinable, so Started reports false and nothing is ever collected.
  Result<NativeThread> started = NativeThread::Start(4 << 20, [this] {
    while (!terminated_.load()) {
      recorder_.Collect();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  if (started.ok()) thread_ = std::move(*started);
  else LogError("The audio collector thread cannot start: " + started.error());
}

TCollectThread::~TCollectThread() { TerminateAndWait(); }

void TCollectThread::TerminateAndWait() {
  terminated_ = true;
  if (thread_.Joinable()) thread_.Join();
}

TAudioRecorder::TAudioRecorder(std::unique_ptr<TAudioCapture> capture) : capture_(std::move(capture)) {}

TAudioRecorder::~TAudioRecorder() { Abort(); }

bool TAudioRecorder::StartRecording(int device, bool loopback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Refuses a second start, and refuses to start when there is no device.
    if (recording_ || !capture_) return false;
    peak_ = 0;
    peakSinceLast_ = 0;
    loopback_ = loopback;
    data_.clear();
  }
  // Open runs outside the lock. If it fails, recording_ stays false and the old data is already
  // cleared.
  if (!capture_->Open(device, loopback)) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    recording_ = true;
  }
  // The collector starts only after recording_ is set, so its first Collect does not return early.
  collector_ = std::make_unique<TCollectThread>(*this);
  return true;
}

// Callers must already hold lock_ (Collect and Stop do).
void TAudioRecorder::Append(const std::vector<int16_t>& samples) {
  for (int16_t sample : samples) {
    // The magnitude of -32768 would be 32768, so it is clamped to 32767.
    const int magnitude = std::min(std::abs(static_cast<int>(sample)), 32767);
    peak_ = std::max(peak_, magnitude);
    peakSinceLast_ = std::max(peakSinceLast_, magnitude);
  }
  data_.insert(data_.end(), samples.begin(), samples.end());
}

void TAudioRecorder::Collect() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!recording_) return;
  std::vector<int16_t> samples;
  capture_->Collect(samples);
  Append(samples);
}

void TAudioRecorder::Stop() {
  // The collector is joined before lock_ is taken, because its pending Collect needs that lock to
  // finish.
  if (collector_) {
    collector_->TerminateAndWait();
    collector_.reset();
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (!recording_) return;
  std::vector<int16_t> samples;
  // Close appends whatever the device still buffers.
  capture_->Close(samples);
  Append(samples);
  recording_ = false;
}

bool TAudioRecorder::StopAndSave(const std::string& path) {
  Stop();
  std::string bytes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // With no samples it returns false, and no file is written.
    if (data_.empty()) return false;
    // Two bytes per 16-bit sample.
    bytes.resize(data_.size() * 2);
    // WAV samples are little-endian, as is every machine this runs on.
    std::memcpy(bytes.data(), data_.data(), bytes.size());
  }
  if (Status written = WriteSpeechWav(path, bytes); !written) {
    LogError("The recording cannot be saved to " + path + ": " + written.error());
    return false;
  }
  return true;
}

void TAudioRecorder::Abort() {
  Stop();
  std::lock_guard<std::mutex> hold(lock_);
  data_.clear();
}

int TAudioRecorder::TakePeak() {
  std::lock_guard<std::mutex> hold(lock_);
  // Only the since-last peak resets. peak_ stays until the next StartRecording.
  const int peak = peakSinceLast_;
  peakSinceLast_ = 0;
  return peak;
}

int TAudioRecorder::Peak() {
  std::lock_guard<std::mutex> hold(lock_);
  return peak_;
}

bool TAudioRecorder::Recording() {
  std::lock_guard<std::mutex> hold(lock_);
  return recording_;
}
