// TAudioRecorder: records 16 kHz mono 16-bit samples from a microphone or from
// what the computer plays (loopback), keeps the loudest sample for the
// silence tests and the page's level meter, and saves a WAV file.
//
// Threads: StartRecording, StopAndSave, Abort and TakePeak are called by the
// owner (the task thread for "listen", the main thread for voice typing);
// TCollectThread drains the device every 50 ms. Both meet under Lock.
// The device itself sits behind TAudioCapture (wave-in and the audio session
// in loopback mode on Windows), so the recording logic is tested without one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/native_thread.h"

// A capture device. Open and Close run on the owner's thread, Collect on the
// collector's; the recorder never calls two of them at once.
class TAudioCapture {
 public:
  virtual ~TAudioCapture() = default;
  // A negative device means the system's default; loopback captures the
  // default output of the console role instead of a microphone.
  virtual bool Open(int device, bool loopback) = 0;
  // Appends the samples captured since the last call (16 kHz mono).
  virtual void Collect(std::vector<int16_t>& samples) = 0;
  // Stops the device, appends what is still buffered, releases it.
  virtual void Close(std::vector<int16_t>& samples) = 0;
};

// The platform's devices (none natively: Open fails).
std::unique_ptr<TAudioCapture> MakeSystemAudioCapture();

// Drops the frames of a loopback capture down to 16 kHz mono 16-bit: frames are
// picked at a step of rate / 16000 (not filtered), each the mean of its
// channels. The accumulator carries over between packets.
class TLoopbackDownsampler {
 public:
  void Reset() { accumulator_ = 0; }
  // `frames` holds `count` frames of `channels` float (isFloat) or 16-bit samples.
  void Append(const void* frames, size_t count, int channels, bool isFloat, bool silent, int rate,
              std::vector<int16_t>& out);

 private:
  double accumulator_ = 0;
};

class TAudioRecorder;

// The collector: Collect, sleep 50 ms, until terminated.
class TCollectThread {
 public:
  explicit TCollectThread(TAudioRecorder& recorder);
  ~TCollectThread();  // terminates and waits
  bool Started() const { return thread_.Joinable(); }
  void TerminateAndWait();

 private:
  TAudioRecorder& recorder_;
  std::atomic<bool> terminated_{false};
  NativeThread thread_;
};

class TAudioRecorder {
 public:
  explicit TAudioRecorder(std::unique_ptr<TAudioCapture> capture = MakeSystemAudioCapture());
  ~TAudioRecorder();  // aborts a recording
  TAudioRecorder(const TAudioRecorder&) = delete;
  TAudioRecorder& operator=(const TAudioRecorder&) = delete;

  // False when already recording or the device cannot be opened.
  bool StartRecording(int device, bool loopback);
  // Stops and writes the WAV; true when at least one byte of samples was recorded.
  bool StopAndSave(const std::string& path);
  // Stops and discards.
  void Abort();
  // The loudest sample since the last call (0..32767), then reset.
  int TakePeak();
  // The loudest sample since the start.
  int Peak();
  bool Recording();

  // One drain of the device (the collector's step).
  void Collect();

 private:
  void Stop();
  void Append(const std::vector<int16_t>& samples);

  std::unique_ptr<TAudioCapture> capture_;
  std::mutex lock_;
  std::vector<int16_t> data_;
  int peak_ = 0;
  int peakSinceLast_ = 0;
  bool recording_ = false;
  bool loopback_ = false;
  std::unique_ptr<TCollectThread> collector_;
};
