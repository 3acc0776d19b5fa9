// Writers of the plain raster formats: TIFF (one Deflate strip), bitmap,
// Targa, PCX and Netpbm.
#include <cstdio>
#include <string>
#include <vector>

#include "screen/byte_append.h"
#include "screen/picture_writers.h"

Status WriteTiff(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const bool alpha = HasTransparency(picture);
  const uint16_t samples = alpha ? 4 : 3;
  std::string raw;
  raw.reserve(static_cast<size_t>(picture.width) * picture.height * samples);
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    for (uint16_t c = 0; c < samples; ++c) raw += HighByte(picture.pixels[i + c]);
  }
  std::string packed;
  if (Status s = ZlibPack(raw, packed); !s) return s;
  // Little-endian TIFF: header, the strip, the bits-per-sample array, then
  // the one directory.
  out += "II";
  AppendLe16(out, 42);
  const uint32_t strip_at = 8;
  const uint32_t bits_at = strip_at + static_cast<uint32_t>(packed.size()) + (packed.size() & 1);
  const uint32_t directory_at = bits_at + 2u * samples;
  AppendLe32(out, directory_at);
  out += packed;
  if (packed.size() & 1) out += '\0';  // directories start on a word boundary
  for (uint16_t c = 0; c < samples; ++c) AppendLe16(out, 8);
  struct Tag {
    uint16_t id, type;
    uint32_t count, value;
  };
  std::vector<Tag> tags = {
      {256, 4, 1, static_cast<uint32_t>(picture.width)},
      {257, 4, 1, static_cast<uint32_t>(picture.height)},
      {258, 3, samples, bits_at},
      {259, 3, 1, 8},  // Deflate
      {262, 3, 1, 2},  // RGB
      {273, 4, 1, strip_at},
      {277, 3, 1, samples},
      {278, 4, 1, static_cast<uint32_t>(picture.height)},
      {279, 4, 1, static_cast<uint32_t>(packed.size())},
      {284, 3, 1, 1},  // chunky
  };
  if (alpha) tags.push_back({338, 3, 1, 2});  // extra sample: unassociated alpha
  AppendLe16(out, static_cast<uint16_t>(tags.size()));
  for (const Tag& tag : tags) {
    AppendLe16(out, tag.id);
    AppendLe16(out, tag.type);
    AppendLe32(out, tag.count);
    if (tag.type == 3 && tag.count == 1) {
      AppendLe16(out, static_cast<uint16_t>(tag.value));  // a short sits in the first half of the value field
      AppendLe16(out, 0);
    } else {
      AppendLe32(out, tag.value);
    }
  }
  AppendLe32(out, 0);  // no next directory
  return {};
}

Status WriteBmp(const RgbaPicture& picture, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const uint32_t stride = (static_cast<uint32_t>(picture.width) * 3 + 3) / 4 * 4;
  const uint32_t size = stride * static_cast<uint32_t>(picture.height);
  out += "BM";
  AppendLe32(out, 54 + size);
  AppendLe32(out, 0);
  AppendLe32(out, 54);
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<uint32_t>(picture.width));
  AppendLe32(out, static_cast<uint32_t>(picture.height));  // positive: bottom-up
  AppendLe16(out, 1);
  AppendLe16(out, 24);
  AppendLe32(out, 0);
  AppendLe32(out, size);
  AppendLe32(out, 2835);  // 72 dots per inch
  AppendLe32(out, 2835);
  AppendLe32(out, 0);
  AppendLe32(out, 0);
  for (int y = picture.height - 1; y >= 0; --y) {
    const uint16_t* p = picture.Pixel(0, y);
    for (int x = 0; x < picture.width; ++x, p += 4) {
      out += HighByte(p[2]);
      out += HighByte(p[1]);
      out += HighByte(p[0]);
    }
    out.append(stride - static_cast<uint32_t>(picture.width) * 3, '\0');
  }
  return {};
}

Status WriteTarga(const RgbaPicture& picture, std::string& out) {
  if (picture.empty() || picture.width > 65535 || picture.height > 65535) {
    return MakeError("a Targa file holds 1 to 65535 pixels on a side");
  }
  out.append("\0\0\2", 3);  // no id, no colour map, true colour
  out.append(5, '\0');       // no colour map (its five header bytes)
  AppendLe16(out, 0);              // origin
  AppendLe16(out, 0);
  AppendLe16(out, static_cast<uint16_t>(picture.width));
  AppendLe16(out, static_cast<uint16_t>(picture.height));
  out += static_cast<char>(24);
  out += static_cast<char>(0x20);  // top-down
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    out += HighByte(picture.pixels[i + 2]);
    out += HighByte(picture.pixels[i + 1]);
    out += HighByte(picture.pixels[i]);
  }
  return {};
}

Status WritePcx(const RgbaPicture& picture, std::string& out) {
  if (picture.empty() || picture.width > 65535 || picture.height > 65535) {
    return MakeError("a PCX file holds 1 to 65535 pixels on a side");
  }
  const uint16_t line = static_cast<uint16_t>(picture.width + (picture.width & 1));  // even, as the format asks
  out += '\x0A';
  out += '\x05';  // version 3.0 and later
  out += '\x01';  // run-length encoded
  out += '\x08';
  AppendLe16(out, 0);
  AppendLe16(out, 0);
  AppendLe16(out, static_cast<uint16_t>(picture.width - 1));
  AppendLe16(out, static_cast<uint16_t>(picture.height - 1));
  AppendLe16(out, 72);
  AppendLe16(out, 72);
  out.append(48, '\0');
  out += '\0';
  out += '\x03';
  AppendLe16(out, line);
  AppendLe16(out, 1);
  out.append(58, '\0');
  std::vector<uint8_t> plane(line);
  for (int y = 0; y < picture.height; ++y) {
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < picture.width; ++x) plane[static_cast<size_t>(x)] = static_cast<uint8_t>(picture.Pixel(x, y)[c] >> 8);
      for (size_t i = 0; i < plane.size();) {
        size_t run = 1;
        while (i + run < plane.size() && run < 63 && plane[i + run] == plane[i]) ++run;
        if (run > 1 || (plane[i] & 0xC0) == 0xC0) out += static_cast<char>(0xC0 | run);
        out += static_cast<char>(plane[i]);
        i += run;
      }
    }
  }
  return {};
}

Status WriteNetpbm(const RgbaPicture& picture, const std::string& extension, std::string& out) {
  if (picture.empty()) return MakeError("the picture is empty");
  const int kind = extension == ".pbm" ? 4 : extension == ".pgm" ? 5 : 6;
  char header[48];
  std::snprintf(header, sizeof header, "P%d\n%d %d\n%s", kind, picture.width, picture.height, kind != 4 ? "255\n" : "");
  out += header;
  for (int y = 0; y < picture.height; ++y) {
    uint8_t bits = 0;
    for (int x = 0; x < picture.width; ++x) {
      const uint16_t* p = picture.Pixel(x, y);
      // Rec. 601 luma: the weights Netpbm's own tools use.
      const uint32_t grey = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
      if (kind == 6) {
        out += HighByte(p[0]);
        out += HighByte(p[1]);
        out += HighByte(p[2]);
      } else if (kind == 5) {
        out += static_cast<char>(grey >> 8);
      } else {
        if (grey < 32768) bits |= static_cast<uint8_t>(0x80 >> (x % 8));  // 1 is black
        if (x % 8 == 7 || x + 1 == picture.width) {
          out += static_cast<char>(bits);
          bits = 0;
        }
      }
    }
  }
  return {};
}
