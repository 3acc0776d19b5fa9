#include "models/wav_format.h"

#include "base/files.h"

namespace {

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

uint32_t Get16(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t Get32(std::string_view bytes, size_t at) { return Get16(bytes, at) | Get16(bytes, at + 2) << 16; }

}  // namespace

std::string SpeechWavHeader(uint32_t dataBytes) {
  std::string header = "RIFF";
  Put32(header, dataBytes + 36);
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 1);  // PCM
  Put16(header, 1);  // one channel
  Put32(header, kSpeechRate);
  Put32(header, kSpeechBytesPerSecond);
  Put16(header, 2);   // block align
  Put16(header, 16);  // bits per sample
  header += "data";
  Put32(header, dataBytes);
  return header;
}

Status WriteSpeechWav(const std::string& path, std::string_view samples) {
  std::string file = SpeechWavHeader(static_cast<uint32_t>(samples.size()));
  file.append(samples);
  return WriteFileAtomic(path, file);
}

Result<WavFormat> ReadWavFormat(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    return MakeError("not a RIFF/WAVE file");
  }
  WavFormat format;
  bool sawFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const uint32_t size = Get32(bytes, at + 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > bytes.size()) return MakeError("the fmt chunk is cut short");
      format.format = static_cast<int>(Get16(bytes, body));
      format.channels = static_cast<int>(Get16(bytes, body + 2));
      format.rate = static_cast<int>(Get32(bytes, body + 4));
      format.byteRate = static_cast<int>(Get32(bytes, body + 8));
      format.blockAlign = static_cast<int>(Get16(bytes, body + 12));
      format.bits = static_cast<int>(Get16(bytes, body + 14));
      sawFormat = true;
    } else if (id == "data") {
      if (!sawFormat) return MakeError("the data chunk comes before the fmt chunk");
      format.dataBytes = size;
      return format;
    }
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  return MakeError(sawFormat ? "no data chunk" : "no fmt chunk");
}

bool IsSpeechFormat(const WavFormat& format) {
  return format.format == 1 && format.channels == 1 && format.rate == kSpeechRate &&
         format.byteRate == kSpeechBytesPerSecond && format.blockAlign == 2 && format.bits == 16;
}
