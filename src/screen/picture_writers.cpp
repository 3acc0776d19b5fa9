// The container formats written byte by byte: PNG (over zlib), Windows and
// macOS icons, Photoshop and X PixMap.
#include "screen/picture_writers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screen/byte_append.h"
#include "screen/picture_wic.h"

namespace {


void PngChunk(std::string& out, const char* type, std::string_view body) {
  AppendBe32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out.append(body);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
  AppendBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

Status ZlibPack(std::string_view raw, std::string& packed) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  packed.assign(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK) {
    return MakeError("zlib could not compress the pixels");
  }
  packed.resize(size);
  return {};
}

Status WritePng(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const bool alpha = HasTransparency(picture);
  const size_t channels = alpha ? 4 : 3;
  const size_t line = 1 + static_cast<size_t>(picture.width) * channels;
  std::string raw(line * static_cast<size_t>(picture.height), '\0');
  for (int y = 0; y < picture.height; ++y) {
    char* row = raw.data() + static_cast<size_t>(y) * line + 1;  // filter 0 (none)
    const uint16_t* p = picture.Pixel(0, y);
    for (int x = 0; x < picture.width; ++x, p += 4) {
      for (size_t c = 0; c < channels; ++c) *row++ = HighByte(p[c]);
    }
  }
  std::string packed;
  if (Status s = ZlibPack(raw, packed); !s) return s;
  out.append("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBe32(header, static_cast<uint32_t>(picture.width));
  AppendBe32(header, static_cast<uint32_t>(picture.height));
  header += static_cast<char>(8);                  // bits per channel
  header += static_cast<char>(alpha ? 6 : 2);      // RGBA or RGB
  header.append(3, '\0');                          // deflate, adaptive filters, no interlace
  PngChunk(out, "IHDR", header);
  PngChunk(out, "IDAT", packed);
  PngChunk(out, "IEND", {});
  return {};
}

namespace {

// A 32-bit bitmap icon entry: header, pixels bottom-up, AND mask.
void IcoBitmap(const RgbaPicture& icon, std::string& out) {
  const int n = icon.width;
  const int mask_row = (n + 31) / 32 * 4;
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<uint32_t>(n));
  AppendLe32(out, static_cast<uint32_t>(2 * n));
  AppendLe16(out, 1);
  AppendLe16(out, 32);
  AppendLe32(out, 0);
  AppendLe32(out, static_cast<uint32_t>(n * n * 4 + mask_row * n));
  for (int i = 0; i < 4; ++i) AppendLe32(out, 0);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      const uint16_t* p = icon.Pixel(x, y);
      out += HighByte(p[2]);
      out += HighByte(p[1]);
      out += HighByte(p[0]);
      out += HighByte(p[3]);
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(mask_row), '\0');
    for (int x = 0; x < n; ++x) {
      if (icon.Pixel(x, y)[3] < 128) row[static_cast<size_t>(x) / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    out += row;
  }
}

}  // namespace

Status WriteIco(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const int largest = std::max(picture.width, picture.height);
  std::vector<int> sizes;
  for (int n : {16, 24, 32, 48, 64, 128, 256}) {
    if (n <= largest) sizes.push_back(n);
  }
  if (sizes.empty()) sizes.push_back(16);
  std::vector<std::string> entries;
  for (int n : sizes) {
    const RgbaPicture icon = SquareIcon(picture, n);
    std::string data;
    if (n == 256) {
      if (Status s = WritePng(icon, data); !s) return s;
    } else {
      IcoBitmap(icon, data);
    }
    entries.push_back(std::move(data));
  }
  AppendLe16(out, 0);
  AppendLe16(out, 1);
  AppendLe16(out, static_cast<uint16_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const char side = static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
    out += side;
    out += side;
    out += '\0';  // colour count
    out += '\0';  // reserved
    AppendLe16(out, 1);
    AppendLe16(out, 32);
    AppendLe32(out, static_cast<uint32_t>(entries[i].size()));
    AppendLe32(out, offset);
    offset += static_cast<uint32_t>(entries[i].size());
  }
  for (const std::string& data : entries) out += data;
  return {};
}

Status WriteIcns(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  struct Entry {
    const char* type;
    int size;
  };
  static constexpr Entry kEntries[] = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},  {"ic07", 128},
                                       {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}, {"ic11", 32},
                                       {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
  const int largest = std::max({picture.width, picture.height, 16});
  std::vector<std::pair<const Entry*, std::string>> present;
  for (const Entry& entry : kEntries) {
    if (entry.size > largest) continue;
    std::string png;
    for (const auto& [earlier, bytes] : present) {
      if (earlier->size == entry.size) png = bytes;  // the same pixels: the same PNG
    }
    if (png.empty()) {
      if (Status s = WritePng(SquareIcon(picture, entry.size), png); !s) return s;
    }
    present.emplace_back(&entry, std::move(png));
  }
  uint32_t total = 8;
  for (const auto& [entry, png] : present) total += static_cast<uint32_t>(png.size() + 8);
  out += "icns";
  AppendBe32(out, total);
  for (const auto& [entry, png] : present) {
    out.append(entry->type, 4);
    AppendBe32(out, static_cast<uint32_t>(png.size() + 8));
    out += png;
  }
  return {};
}

Status WritePsd(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const bool alpha = HasTransparency(picture);
  const uint32_t w = static_cast<uint32_t>(picture.width), h = static_cast<uint32_t>(picture.height);
  const uint64_t plane = uint64_t{w} * h;
  if (4 * (plane + 2) + 76 > 0xFFFFFFF0u) return MakeError("the picture is too large for a Photoshop file");
  out += "8BPS";
  AppendBe16(out, 1);
  out.append(6, '\0');
  AppendBe16(out, alpha ? 4 : 3);
  AppendBe32(out, h);
  AppendBe32(out, w);
  AppendBe16(out, 8);
  AppendBe16(out, 3);
  AppendBe32(out, 0);  // colour mode data
  AppendBe32(out, 0);  // image resources
  const uint32_t extra = 16;
  uint32_t layer_info = static_cast<uint32_t>(4 * (plane + 2) + 60 + extra);
  const bool padded = layer_info % 2 != 0;
  if (padded) ++layer_info;
  AppendBe32(out, layer_info + 8);
  AppendBe32(out, layer_info);
  AppendBe16(out, static_cast<uint16_t>(alpha ? -1 : 1));  // negative: the first alpha channel is the merged transparency
  AppendBe32(out, 0);  // top, left, bottom, right
  AppendBe32(out, 0);
  AppendBe32(out, h);
  AppendBe32(out, w);
  AppendBe16(out, 4);
  for (int id : {-1, 0, 1, 2}) {
    AppendBe16(out, static_cast<uint16_t>(id));
    AppendBe32(out, static_cast<uint32_t>(plane + 2));
  }
  out += "8BIMnorm";
  out += static_cast<char>(255);  // opacity
  out.append(3, '\0');            // clipping, flags, filler
  AppendBe32(out, extra);
  AppendBe32(out, 0);  // layer mask data
  AppendBe32(out, 0);  // blending ranges
  out += static_cast<char>(7);
  out += "Layer 1";
  auto put_plane = [&](int channel) {
    for (uint32_t y = 0; y < h; ++y) {
      const uint16_t* p = picture.Pixel(0, static_cast<int>(y));
      for (uint32_t x = 0; x < w; ++x, p += 4) out += HighByte(p[channel]);
    }
  };
  for (int channel : {3, 0, 1, 2}) {
    AppendBe16(out, 0);  // raw
    put_plane(channel);
  }
  if (padded) out += '\0';
  AppendBe32(out, 0);  // global layer mask info
  AppendBe16(out, 0);  // merged picture, raw
  for (int channel : {0, 1, 2}) put_plane(channel);
  if (alpha) put_plane(3);
  return {};
}

std::string XpmCode(int index) {
  static constexpr char kAlphabet[] =
      ".,-*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#;:=+%$()[]&!?<>/|~^{}";
  static_assert(sizeof kAlphabet - 1 == 89);
  return {kAlphabet[index / 89], kAlphabet[index % 89]};
}

Status WriteXpm(const RgbaPicture& picture, std::string& out) {
  auto quantized = QuantizePalette(picture, 256);
  if (!quantized) return Error{quantized.error()};
  const TPal32& palette = quantized->palette;
  char line[64];
  out += "/* XPM */\nstatic char *image[] = {\n";
  std::snprintf(line, sizeof line, "\"%d %d %d 2\",\n", picture.width, picture.height, static_cast<int>(palette.size()));
  out += line;
  for (size_t i = 0; i < palette.size(); ++i) {
    const std::string code = XpmCode(static_cast<int>(i));
    if ((palette[i] >> 24) >= 128) {
      std::snprintf(line, sizeof line, "\"%s c #%.6x\",\n", code.c_str(), static_cast<unsigned>(palette[i] & 0xFFFFFF));
      out += line;
    } else {
      out += "\"" + code + " c None\",\n";
    }
  }
  for (int y = 0; y < picture.height; ++y) {
    out += '"';
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t index = quantized->indices[static_cast<size_t>(y) * picture.width + x];
      out += XpmCode(index < palette.size() ? index : 0);
    }
    out += y + 1 < picture.height ? "\",\n" : "\"\n";
  }
  out += "};\n";
  return {};
}
