// The recorder's logic over a scripted capture device: loopback frames picked
// down to 16 kHz, the peaks, the saved WAV, and the device failing.
#include "models/audio_recorder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "models/wav_format.h"

namespace {

TEST(LoopbackDownsampler, PicksFramesAtTheRateStep) {
  struct Case {
    const char* name;
    int rate;
    size_t frames;
    size_t expected;
  };
  // 48 kHz keeps every third frame; 44.1 kHz a frame every 2.75625.
  const Case cases[] = {{"48 kHz", 48000, 4801, 1600}, {"44.1 kHz", 44100, 4411, 1600}, {"16 kHz", 16000, 160, 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> stereo(c.frames * 2, 0.25f);
    TLoopbackDownsampler down;
    std::vector<int16_t> out;
    // Split into two packets: the step carries over.
    const size_t half = c.frames / 2;
    down.Append(stereo.data(), half, 2, true, false, c.rate, out);
    down.Append(stereo.data() + half * 2, c.frames - half, 2, true, false, c.rate, out);
    EXPECT_EQ(out.size(), c.expected);
  }

  // Which frames: at 48 kHz the third, sixth, ... (1-based).
  std::vector<float> mono(9);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 10;
  TLoopbackDownsampler down;
  std::vector<int16_t> out;
  down.Append(mono.data(), mono.size(), 1, true, false, 48000, out);
  EXPECT_EQ(out, (std::vector<int16_t>{6553, 16384, 26214}));  // 0.2, 0.5, 0.8 of 32767

  // The channels' mean, 16-bit input, clamping and silent packets.
  const int16_t shorts[] = {16384, -16384, 32767, 32767};
  const float loud[] = {1.5f, 1.5f};
  out.clear();
  TLoopbackDownsampler same;
  same.Append(shorts, 2, 2, false, false, 16000, out);
  same.Append(loud, 1, 2, true, false, 16000, out);
  same.Append(loud, 1, 2, true, true, 16000, out);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 32766, 32767, 0}));
}

// A device that hands out scripted sample blocks, one per collection.
class ScriptedCapture final : public TAudioCapture {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable drained;
    std::deque<std::vector<int16_t>> blocks;
    bool openFails = false;
    int opened = 0;
    int closed = 0;
  };
  explicit ScriptedCapture(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool Open(int, bool) override {
    std::lock_guard<std::mutex> hold(shared_->lock);
    ++shared_->opened;
    return !shared_->openFails;
  }
  void Collect(std::vector<int16_t>& samples) override {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->blocks.empty()) return;
    samples.insert(samples.end(), shared_->blocks.front().begin(), shared_->blocks.front().end());
    shared_->blocks.pop_front();
    if (shared_->blocks.empty()) shared_->drained.notify_all();
  }
  void Close(std::vector<int16_t>& samples) override {
    Collect(samples);
    std::lock_guard<std::mutex> hold(shared_->lock);
    ++shared_->closed;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

TEST(AudioRecorder, RecordsPeaksAndSaves) {
  ScratchFolder folder;
  auto shared = std::make_shared<ScriptedCapture::Shared>();
  shared->blocks = {{100, -250, 30}, {-32768, 5}, {7, -8}};
  TAudioRecorder recorder(std::make_unique<ScriptedCapture>(shared));
  ASSERT_TRUE(recorder.StartRecording(-1, true));
  EXPECT_FALSE(recorder.StartRecording(-1, true)) << "already recording";
  {
    // The collector drains the device on its own thread.
    std::unique_lock<std::mutex> hold(shared->lock);
    ASSERT_TRUE(shared->drained.wait_for(hold, std::chrono::seconds(30), [&] { return shared->blocks.empty(); }));
  }
  EXPECT_EQ(recorder.TakePeak(), 32767);  // -32768 counts as the largest magnitude
  EXPECT_EQ(recorder.TakePeak(), 0) << "reset by the first take";
  {
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->blocks.push_back({-1200});  // still buffered at the stop
  }
  const std::string path = JoinPath(folder.path(), "agent_listen.wav");
  ASSERT_TRUE(recorder.StopAndSave(path));
  EXPECT_EQ(shared->closed, 1);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_EQ(recorder.Peak(), 32767);

  Result<std::string> bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  Result<WavFormat> format = ReadWavFormat(*bytes);
  ASSERT_TRUE(format.ok()) << format.error();
  EXPECT_TRUE(IsSpeechFormat(*format));
  EXPECT_EQ(format->dataBytes, 8u * 2);
  EXPECT_EQ(bytes->size(), 44u + 16);
  EXPECT_EQ(bytes->substr(0, 44), SpeechWavHeader(16));
  // The last sample: -1200 little-endian.
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[58]), 0x50);
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[59]), 0xFB);

  // A second recording starts from nothing.
  ASSERT_TRUE(recorder.StartRecording(0, false));
  EXPECT_EQ(recorder.Peak(), 0);
  EXPECT_FALSE(recorder.StopAndSave(JoinPath(folder.path(), "empty.wav"))) << "no samples";
  EXPECT_FALSE(FileExists(JoinPath(folder.path(), "empty.wav")));
}

TEST(AudioRecorder, DeviceFailureAndAbort) {
  ScratchFolder folder;
  auto shared = std::make_shared<ScriptedCapture::Shared>();
  shared->openFails = true;
  TAudioRecorder recorder(std::make_unique<ScriptedCapture>(shared));
  EXPECT_FALSE(recorder.StartRecording(-1, false));
  EXPECT_FALSE(recorder.Recording());

  shared->openFails = false;
  shared->blocks = {{500, 600}};
  ASSERT_TRUE(recorder.StartRecording(-1, false));
  recorder.Abort();
  EXPECT_EQ(shared->closed, 1);
  EXPECT_FALSE(recorder.StopAndSave(JoinPath(folder.path(), "aborted.wav"))) << "abort discards";
}

}  // namespace
