#include "base/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int8_t kInvalid = -1;
constexpr int8_t kSkip = -2;
constexpr int8_t kPad = -3;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& value : table) value = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  for (char space : {' ', '\t', '\r', '\n'}) table[static_cast<uint8_t>(space)] = kSkip;
  table['='] = kPad;
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

Error DecodeError(std::string_view why, size_t position) {
  return MakeError("Decoding base64 failed: " + std::string(why) + " at position " + std::to_string(position));
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  Base64EncodeInto(bytes, out);
  return out;
}

void Base64EncodeInto(std::string_view bytes, std::string& out) {
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  char* to = out.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, to += 4) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    to[0] = kAlphabet[(group >> 18) & 63];
    to[1] = kAlphabet[(group >> 12) & 63];
    to[2] = kAlphabet[(group >> 6) & 63];
    to[3] = kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    to[0] = kAlphabet[(group >> 18) & 63];
    to[1] = kAlphabet[(group >> 12) & 63];
    to[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    to[3] = '=';
  }
}

Result<std::string> Base64OfStream(std::istream& stream) {
  stream.clear();
  stream.seekg(0, std::ios::beg);
  stream.clear();  // a stream that cannot seek is read from where it stands
  // A multiple of 3, so every chunk but the last encodes without padding.
  constexpr size_t kChunk = 3 * 64 * 1024;
  std::string chunk(kChunk, '\0');
  std::string out;
  std::string encoded;
  uint64_t total = 0;
  while (true) {
    stream.read(chunk.data(), static_cast<std::streamsize>(kChunk));
    const auto got = static_cast<size_t>(stream.gcount());
    total += got;
    if (stream.bad()) {
      return MakeError("Reading a stream for base64 failed after " + std::to_string(total) + " bytes");
    }
    Base64EncodeInto(std::string_view(chunk.data(), got), encoded);
    out += encoded;
    if (got < kChunk) return out;
  }
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;      // symbols in the current group of four
  int padding = 0;    // "=" seen; only more "=" and spaces may follow
  for (size_t i = 0; i < text.size(); ++i) {
    const int8_t value = kDecode[static_cast<uint8_t>(text[i])];
    if (value == kSkip) continue;
    if (value == kInvalid) return DecodeError("a character outside the alphabet", i);
    if (value == kPad) {
      // "=" only completes a group of two or three symbols.
      if (count + padding < 2) return DecodeError("a misplaced \"=\"", i);
      if (++padding + count > 4) return DecodeError("too much padding", i);
      continue;
    }
    if (padding > 0) return DecodeError("data after the padding", i);
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  if (padding > 0 && count + padding != 4) return DecodeError("incomplete padding", text.size());
  if (count == 1) return DecodeError("a lone symbol", text.size());
  if (count == 2) {
    if (group & 0xF) return DecodeError("stray bits", text.size());
    out += static_cast<char>(group >> 4);
  } else if (count == 3) {
    if (group & 0x3) return DecodeError("stray bits", text.size());
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return out;
}
