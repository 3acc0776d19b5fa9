// WAV files in the recogniser's format (PCM, one channel, 16 kHz, 16 bits):
// writing a recording, and reading the format of any WAV file (the tests and
// the recogniser stand-ins check what they are handed). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

inline constexpr int kSpeechRate = 16000;
inline constexpr int kSpeechBytesPerSecond = 32000;

// The 44-byte header for `dataBytes` of 16 kHz mono 16-bit samples.
std::string SpeechWavHeader(uint32_t dataBytes);
// Header and samples, written atomically.
Status WriteSpeechWav(const std::string& path, std::string_view samples);

struct WavFormat {
  int format = 0;  // 1: PCM
  int channels = 0;
  int rate = 0;
  int byteRate = 0;
  int blockAlign = 0;
  int bits = 0;
  uint32_t dataBytes = 0;
};
// The "fmt " and "data" chunks of a RIFF/WAVE file (other chunks skipped).
Result<WavFormat> ReadWavFormat(std::string_view bytes);
// PCM, 1 channel, 16000 per second, 32000 bytes per second, block align 2, 16 bits.
bool IsSpeechFormat(const WavFormat& format);
