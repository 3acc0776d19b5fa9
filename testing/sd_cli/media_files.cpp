/*
 * Builds minimal PNG and WebM files byte by byte, and reads the sound back out of such a WebM. The
 * PNG is an unfiltered RGB gradient deflated with zlib and wrapped in chunks, each with a length
 * and a CRC. The WebM is nested EBML elements, each an identifier, a variable-length size and its
 * content, composed with Element, Size and UInt. WebmSamples depends on MakeWebm's exact layout,
 * namely the four-byte block head and the three size forms Size writes, so a change to one must be
 * matched in the other.
 */
#include "sd_cli/media_files.h"

#include <zlib.h>

namespace {

// Writes the most significant byte first, so 0x01020304 gives the bytes 01 02 03 04.
void PutBe32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The CRC covers the type and the data but not the length, so the type is prepended before
// hashing.
void PngChunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                           static_cast<uInt>(typed.size()))));
}

// An EBML variable-length size: the shortest form that holds it.
std::string Size(uint64_t size) {
  std::string out;
  // Sizes of exactly 0x7F and 0x3FFF move to the next longer form. For example, 28 becomes 0x9C,
  // and 1604 (0x644) becomes 0x46 0x44; anything larger becomes a 0x01 marker plus seven size
  // bytes.
  if (size < 0x7F) {
    out += static_cast<char>(0x80 | size);
  } else if (size < 0x3FFF) {
    out += static_cast<char>(0x40 | (size >> 8));
    out += static_cast<char>(size & 0xFF);
  } else {
    out += static_cast<char>(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
  }
  return out;
}

// An element: its identifier (marker bit included) and its content.
std::string Element(uint32_t id, const std::string& content) {
  std::string out;
  bool started = false;
  // Leading zero bytes are dropped, but inner zeros are kept once the first non-zero byte is out:
  // 0x4282 is written as 42 82, and 0x1A45DFA3 as all four bytes.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((id >> shift) & 0xFF);
    if (byte != 0 || started) {
      out += static_cast<char>(byte);
      started = true;
    }
  }
  return out + Size(content.size()) + content;
}

std::string UInt(uint32_t id, uint8_t value) { return Element(id, std::string(1, static_cast<char>(value))); }

// Track number 1 or 2 as a one-byte variable-length integer, a timecode and flags.
std::string BlockHead(int track) { return std::string{static_cast<char>(0x80 | track), 0, 0, static_cast<char>(0x80)}; }

// Video always uses track 1, so track 2 in a block head marks a sound block for WebmSamples.
constexpr uint32_t kSoundTrack = 2;
// This equals the length of what BlockHead returns; WebmSamples uses it to compare and skip the
// head.
constexpr size_t kBlockHeadSize = 4;

}  // namespace

std::string MakePng(int width, int height) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < width; ++x) {
      // Red rises from 0 to 255 across a row, green rises down the rows, and blue stays at 128.
      // With width 3, x = 0, 1, 2 gives 0, 127, 255; a width of 1 divides by 1 instead of 0.
      raw += static_cast<char>(x * 255 / (width > 1 ? width - 1 : 1));
      raw += static_cast<char>(y * 255 / (height > 1 ? height - 1 : 1));
      raw += static_cast<char>(128);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);

  std::string header;
  PutBe32(header, static_cast<uint32_t>(width));
  PutBe32(header, static_cast<uint32_t>(height));
  header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter, not interlaced
  std::string png = "\x89PNG\r\n\x1a\n";
  PngChunk(png, "IHDR", header);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", "");
  return png;
}

std::string MakeWebm(const WebmContent& content) {
  const std::string ebml = Element(0x1A45DFA3, Element(0x4282, "webm") + UInt(0x4287, 4) + UInt(0x4285, 2));
  std::string tracks = Element(0xAE, UInt(0xD7, 1) + UInt(0x83, 1) + Element(0x86, "V_VP9") +
                                         Element(0xE0, UInt(0xB0, 16) + UInt(0xBA, 16)));
  if (!content.samples.empty()) {
    tracks += Element(0xAE, UInt(0xD7, kSoundTrack) + UInt(0x83, 2) + Element(0x86, "A_PCM/INT/LIT") +
                                Element(0xE1, UInt(0x9F, 1) + UInt(0x6264, 16)));
  }
  std::string cluster = UInt(0xE7, 0);
  // Each video frame is a SimpleBlock holding the track-1 head and 24 filler bytes, 28 content
  // bytes in all.
  for (int i = 0; i < content.videoFrames; ++i) cluster += Element(0xA3, BlockHead(1) + std::string(24, '\x5A'));
  // Samples are cut into blocks of samplesPerBlock, and the last block may be shorter. For
  // example, 1600 samples at 800 per block give two blocks of 1604 content bytes, each sample
  // little-endian.
  for (size_t at = 0; at < content.samples.size(); at += content.samplesPerBlock) {
    std::string block = BlockHead(kSoundTrack);
    for (size_t i = at; i < content.samples.size() && i < at + content.samplesPerBlock; ++i) {
      const auto sample = static_cast<uint16_t>(content.samples[i]);
      block += static_cast<char>(sample & 0xFF);
      block += static_cast<char>(sample >> 8);
    }
    // Sound goes either in a BlockGroup wrapping a Block or in a SimpleBlock; WebmSamples accepts
    // both inner identifiers.
    cluster += content.soundInBlockGroups ? Element(0xA0, Element(0xA1, block)) : Element(0xA3, block);
  }
  return ebml + Element(0x18538067, Element(0x1654AE6B, tracks) + Element(0x1F43B675, cluster));
}

std::vector<int16_t> WebmSamples(const std::string& webm) {
  // The sound blocks are the only ones that start with track 2: find each
  // block element of MakeWebm's layout and read its samples.
  std::vector<int16_t> samples;
  // Every byte offset is tried as a one-byte identifier. A BlockGroup is never matched itself, but
  // the scan steps past its header and finds the Block inside.
  for (size_t at = 0; at + 2 < webm.size(); ++at) {
    const auto id = static_cast<unsigned char>(webm[at]);
    if (id != 0xA3 && id != 0xA1) continue;
    size_t sizeLength = 0;
    uint64_t size = 0;
    const auto first = static_cast<unsigned char>(webm[at + 1]);
    // Only the three size forms that Size writes are read; any other byte means this offset is not
    // a block.
    if (first & 0x80) {
      sizeLength = 1;
      size = first & 0x7F;
    } else if (first & 0x40) {
      sizeLength = 2;
      size = (static_cast<uint64_t>(first & 0x3F) << 8) | static_cast<unsigned char>(webm[at + 2]);
    } else if (first == 0x01 && at + 9 <= webm.size()) {
      sizeLength = 8;
      for (size_t i = 0; i < 7; ++i) size = (size << 8) | static_cast<unsigned char>(webm[at + 2 + i]);
    } else {
      continue;
    }
    const size_t data = at + 1 + sizeLength;
    // A size that runs past the end or is too small for a block head rules the candidate out, as
    // does any head other than the sound track's. This skips video blocks and stray A3 or A1
    // bytes.
    if (data + size > webm.size() || size < kBlockHeadSize) continue;
    if (webm.compare(data, kBlockHeadSize, BlockHead(kSoundTrack)) != 0) continue;
    // Samples are read as little-endian pairs; an odd trailing byte is left out.
    for (size_t i = data + kBlockHeadSize; i + 1 < data + size; i += 2) {
      samples.push_back(static_cast<int16_t>(static_cast<unsigned char>(webm[i]) |
                                             (static_cast<unsigned char>(webm[i + 1]) << 8)));
    }
    // Moves to the block's last byte so the loop's increment lands just past it, which keeps
    // sample bytes from being read as identifiers.
    at = data + size - 1;
  }
  return samples;
}
