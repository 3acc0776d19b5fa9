#include "models/webm_loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/files.h"

namespace {

constexpr size_t kSmallestFile = 64;
constexpr size_t kMostFrames = 4096;
constexpr double kTargetPeak = 23200;
constexpr double kMostGain = 32;
constexpr double kLeastGain = 1.02;
constexpr int kAudioTrackType = 2;
constexpr size_t kBlockHeadAfterTrack = 3;  // timecode (2 bytes) and flags

// Element identifiers the walk knows.
constexpr uint64_t kSegment = 0x18538067;
constexpr uint64_t kTracks = 0x1654AE6B;
constexpr uint64_t kCluster = 0x1F43B675;
constexpr uint64_t kBlockGroup = 0xA0;
constexpr uint64_t kVideo = 0xE0;
constexpr uint64_t kAudio = 0xE1;
constexpr uint64_t kTrackEntry = 0xAE;
constexpr uint64_t kTrackNumber = 0xD7;
constexpr uint64_t kTrackType = 0x83;
constexpr uint64_t kCodecId = 0x86;
constexpr uint64_t kSimpleBlock = 0xA3;
constexpr uint64_t kBlock = 0xA1;

// A variable-length integer at `at`: its length comes from the first byte's
// leading zero bits. `keepMarker` keeps the length bit (identifiers do).
bool ReadVint(const std::string& bytes, size_t& at, size_t end, bool keepMarker, uint64_t& value) {
  if (at >= end) return false;
  const auto first = static_cast<unsigned char>(bytes[at]);
  if (first == 0) return false;
  size_t length = 1;
  while (!(first & (0x80 >> (length - 1)))) ++length;
  if (at + length > end) return false;
  value = keepMarker ? first : (first & (0xFF >> length));
  for (size_t i = 1; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  at += length;
  return true;
}

uint64_t BigEndian(const std::string& bytes, size_t at, size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size && i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Frame {
  size_t start;
  size_t length;
};

struct Walk {
  const std::string& bytes;
  uint64_t audioTrack = 0;
  std::string audioCodec;
  std::vector<Frame> blocks;  // candidate frames with their track numbers
  std::vector<uint64_t> blockTracks;

  void TrackEntry(size_t at, size_t end) {
    uint64_t number = 0;
    uint64_t type = 0;
    std::string codec;
    while (at < end) {
      uint64_t id = 0;
      uint64_t size = 0;
      if (!ReadVint(bytes, at, end, true, id) || !ReadVint(bytes, at, end, false, size) || size > end - at) return;
      if (id == kTrackNumber) number = BigEndian(bytes, at, size);
      else if (id == kTrackType) type = BigEndian(bytes, at, size);
      else if (id == kCodecId) codec = bytes.substr(at, size);
      at += size;
    }
    if (type == kAudioTrackType) {
      audioTrack = number;
      audioCodec = codec;
    }
  }

  void Elements(size_t at, size_t end) {
    while (at < end) {
      uint64_t id = 0;
      uint64_t size = 0;
      if (!ReadVint(bytes, at, end, true, id) || !ReadVint(bytes, at, end, false, size)) return;
      // An unknown or overlong size runs to the end of the enclosing element.
      const size_t elementEnd = size > end - at ? end : at + size;
      if (id == kSegment || id == kTracks || id == kCluster || id == kBlockGroup || id == kVideo || id == kAudio) {
        Elements(at, elementEnd);
      } else if (id == kTrackEntry) {
        TrackEntry(at, elementEnd);
      } else if ((id == kSimpleBlock || id == kBlock) && blocks.size() < kMostFrames) {
        size_t data = at;
        uint64_t track = 0;
        if (ReadVint(bytes, data, elementEnd, false, track) && data + kBlockHeadAfterTrack <= elementEnd) {
          data += kBlockHeadAfterTrack;
          blocks.push_back({data, elementEnd - data});
          blockTracks.push_back(track);
        }
      }
      at = elementEnd;
    }
  }
};

}  // namespace

double LoudenWebmBytes(std::string& bytes) {
  if (bytes.size() < kSmallestFile) return 1.0;
  Walk walk{bytes};
  walk.Elements(0, bytes.size());
  // Track entries may come after the first blocks in a damaged file: the
  // frames are chosen once the sound track is known.
  std::vector<Frame> frames;
  for (size_t i = 0; i < walk.blocks.size(); ++i) {
    if (walk.audioTrack != 0 && walk.blockTracks[i] == walk.audioTrack) frames.push_back(walk.blocks[i]);
  }
  if (walk.audioTrack == 0 || frames.empty() || walk.audioCodec.find("PCM/INT/LIT") == std::string::npos) return 1.0;

  int peak = 0;
  for (const Frame& frame : frames) {
    for (size_t i = frame.start; i + 1 < frame.start + frame.length; i += 2) {
      const auto sample = static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
  }
  if (peak == 0) return 1.0;
  const double gain = std::min(kTargetPeak / peak, kMostGain);
  if (gain <= kLeastGain) return 1.0;
  for (const Frame& frame : frames) {
    for (size_t i = frame.start; i + 1 < frame.start + frame.length; i += 2) {
      const auto sample = static_cast<int16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8));
      const auto louder = static_cast<uint16_t>(
          static_cast<int16_t>(std::clamp(std::lround(sample * gain), -32768L, 32767L)));
      bytes[i] = static_cast<char>(louder & 0xFF);
      bytes[i + 1] = static_cast<char>(louder >> 8);
    }
  }
  return gain;
}

double LoudenWebm(const std::string& file) {
  Result<std::string> read = ReadFileBytes(file);
  if (!read.ok()) return 1.0;
  const double gain = LoudenWebmBytes(*read);
  if (gain == 1.0) return 1.0;
  if (!WriteFileAtomic(file, *read).ok()) return 1.0;
  return gain;
}
