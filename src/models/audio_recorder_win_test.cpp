// The real microphone: a tone played through the system's output is recorded
// through wave-in and saved as the recogniser's WAV. On the test bed the
// microphone is the monitor of a null sound sink, so what the test plays is
// what it hears; without sound devices the test skips.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "models/audio_recorder.h"
#include "models/wav_format.h"

namespace {

constexpr int kToneHz = 500;  // 32 samples a period at 16 kHz

std::string ToneWav(int seconds) {
  std::string samples;
  for (int i = 0; i < kSpeechRate * seconds; ++i) {
    const auto v = static_cast<int16_t>(20000 * std::sin(2 * 3.14159265358979 * kToneHz * i / kSpeechRate));
    samples.push_back(static_cast<char>(v & 0xff));
    samples.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return SpeechWavHeader(static_cast<uint32_t>(samples.size())) + samples;
}

TEST(AudioRecorderDevice, TheMicrophoneRecordsWhatIsPlayed) {
  if (waveInGetNumDevs() == 0 || waveOutGetNumDevs() == 0) GTEST_SKIP() << "no sound devices on this machine";
  const std::string tone = ToneWav(2);
  ASSERT_TRUE(PlaySoundA(tone.data(), nullptr, SND_MEMORY | SND_ASYNC | SND_LOOP | SND_NODEFAULT));

  TAudioRecorder recorder;
  ASSERT_TRUE(recorder.StartRecording(-1, false));
  // The sound server takes its time to start a stream: wait until the tone
  // arrives, then record a second more of it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (recorder.Peak() < 8000 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(recorder.Peak(), 8000) << "the tone never arrived";
  recorder.TakePeak();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_GE(recorder.TakePeak(), 8000);
  ScratchFolder folder;
  const std::string path = JoinPath(folder.path(), "heard.wav");
  ASSERT_TRUE(recorder.StopAndSave(path));
  PlaySoundA(nullptr, nullptr, 0);

  Result<std::string> bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  Result<WavFormat> format = ReadWavFormat(*bytes);
  ASSERT_TRUE(format.ok()) << format.error();
  EXPECT_TRUE(IsSpeechFormat(*format));

  // The pitch of the last second: the typical distance between upward zero
  // crossings is the tone's period (a glitch of the sound server under load
  // leaves a gap, which a median ignores).
  const size_t count = format->dataBytes / 2;
  ASSERT_GE(count, static_cast<size_t>(kSpeechRate));
  const auto* samples = reinterpret_cast<const int16_t*>(bytes->data() + bytes->size() - format->dataBytes);
  std::vector<size_t> periods;
  size_t last = 0;
  for (size_t i = count - kSpeechRate + 1; i < count; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (last != 0) periods.push_back(i - last);
      last = i;
    }
  }
  ASSERT_GE(periods.size(), static_cast<size_t>(kToneHz / 2));
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  EXPECT_NEAR(static_cast<double>(periods[periods.size() / 2]), kSpeechRate / kToneHz, 1.0);
}

}  // namespace
