// make_art: draws the program's pictures — the start-up splash (a PNG with an
// alpha channel) and the application icon — from shapes, so they can be
// redrawn after a change of design. Run natively:
//   make_art <folder>   writes <folder>/splash.png and <folder>/agent.ico
// The results are committed beside this file and built into agent.exe by the
// resource script; this program is not part of the shipped product.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Channels are straight (not premultiplied) alpha, so colour and coverage stay separate until
// Blend combines them.
struct Colour {
  float r = 0, g = 0, b = 0, a = 0;  // straight alpha, 0..1
};

// Linear per channel, alpha included; t is not clamped, so values outside 0..1 extrapolate.
Colour Mix(const Colour& x, const Colour& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Channel values of 0..255 map to 0..1, e.g. 255 gives 1.0 and 0 gives 0.
Colour Rgb(int r, int g, int b, float a = 1) { return {r / 255.f, g / 255.f, b / 255.f, a}; }

struct Canvas {
  int width, height;
  std::vector<Colour> pixels;
  // Row-major, and every pixel starts as all zeros, which is fully transparent.
  Canvas(int w, int h) : width(w), height(h), pixels(size_t(w) * h) {}

  // Source-over with coverage.
  void Blend(int x, int y, Colour c, float coverage) {
    // Writes outside the canvas are dropped, so shapes may overrun its edges; coverage above 1 is
    // cut to 1 below.
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    Colour& d = pixels[size_t(y) * width + x];
    const float sa = c.a * std::min(coverage, 1.f);
    // Source-over in straight alpha: colours are weighted by their alphas, then divided by the
    // result alpha. Example: opaque white at coverage 0.5 over a transparent pixel gives sa=0.5,
    // oa=0.5, r=(1·0.5)/0.5=1, so white at half alpha.
    const float oa = sa + d.a * (1 - sa);
    // oa is zero only when both alphas are zero; returning here keeps the divisions below from
    // dividing by zero.
    if (oa <= 0) return;
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
    d.a = oa;
  }
};

// Signed distance to a rounded rectangle (negative inside).
float RoundedRectDistance(float px, float py, float left, float top, float right, float bottom, float radius) {
  // The point is folded into one quadrant about the centre and measured against a box shrunk by
  // the radius, then the radius is taken off. Example: box 0..10 with radius 2 at (5,5): hx=3,
  // qx=qy=-3, giving -3-2=-5.
  const float cx = (left + right) / 2, cy = (top + bottom) / 2;
  const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  const float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
  const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
}

// The projection onto the segment is clamped to its ends; a zero-length segment measures to point
// A.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float len2 = vx * vx + vy * vy;
  float t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
  t = std::clamp(t, 0.f, 1.f);
  const float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// Strokes: line segments in some unit, turned into pixels by a transform.
struct Segment {
  float ax, ay, bx, by;
};

// Approximates the arc with `steps` chords, angles in radians, with y growing downward. Example:
// U's arc from 0 to π about (0.38, 0.6) runs from (0.76, 0.6) through (0.38, 1.0) to (0, 0.6),
// joining the two stems.
void AddArc(std::vector<Segment>& out, float cx, float cy, float rx, float ry, float from, float to, int steps) {
  for (int i = 0; i < steps; ++i) {
    const float a0 = from + (to - from) * i / steps, a1 = from + (to - from) * (i + 1) / steps;
    out.push_back({cx + rx * std::cos(a0), cy + ry * std::sin(a0), cx + rx * std::cos(a1), cy + ry * std::sin(a1)});
  }
}

constexpr float kPi = 3.14159265f;

// Capital letters as strokes in a box of height 1; returns the advance.
float Glyph(char c, std::vector<Segment>& s) {
  // Coordinates put y=0 at the top and y=1 at the baseline. Q's tail reaches y=1.04, which
  // DrawText's 1.1·size bound covers. Any character not listed, lowercase included, draws nothing
  // and advances 0.55.
  switch (c) {
    case 'Q':
      AddArc(s, 0.45f, 0.5f, 0.45f, 0.5f, 0, 2 * kPi, 48);
      s.push_back({0.58f, 0.72f, 0.92f, 1.04f});
      return 1.15f;
    case 'O':
      AddArc(s, 0.45f, 0.5f, 0.45f, 0.5f, 0, 2 * kPi, 48);
      return 1.15f;
    case 'U':
      s.push_back({0, 0, 0, 0.6f});
      s.push_back({0.76f, 0, 0.76f, 0.6f});
      AddArc(s, 0.38f, 0.6f, 0.38f, 0.4f, 0, kPi, 24);
      return 1.05f;
    case 'A':
      s.push_back({0, 1, 0.4f, 0});
      s.push_back({0.4f, 0, 0.8f, 1});
      s.push_back({0.16f, 0.62f, 0.64f, 0.62f});
      return 1.05f;
    case 'V':
      s.push_back({0, 0, 0.4f, 1});
      s.push_back({0.4f, 1, 0.8f, 0});
      return 1.05f;
    case 'E':
      s.push_back({0, 0, 0, 1});
      s.push_back({0, 0, 0.62f, 0});
      s.push_back({0, 0.5f, 0.52f, 0.5f});
      s.push_back({0, 1, 0.62f, 1});
      return 0.9f;
    case 'L':
      s.push_back({0, 0, 0, 1});
      s.push_back({0, 1, 0.6f, 1});
      return 0.85f;
    case 'I':
      s.push_back({0, 0, 0, 1});
      return 0.3f;
    case 'H':
      s.push_back({0, 0, 0, 1});
      s.push_back({0.72f, 0, 0.72f, 1});
      s.push_back({0, 0.5f, 0.72f, 0.5f});
      return 1.0f;
    case 'N':
      s.push_back({0, 1, 0, 0});
      s.push_back({0, 0, 0.72f, 1});
      s.push_back({0.72f, 1, 0.72f, 0});
      return 1.0f;
    default:
      return 0.55f;  // space
  }
}

// Draws `text` with its top-left at (x, y), letters `size` pixels high.
void DrawText(Canvas& canvas, const std::string& text, float x, float y, float size, float stroke, Colour colour,
              float spacing) {
  std::vector<Segment> segments;
  // pen counts glyph units: each letter adds its advance plus `spacing`, and everything is scaled
  // by `size` afterwards.
  float pen = 0;
  for (const char c : text) {
    std::vector<Segment> glyph;
    const float advance = Glyph(c, glyph);
    for (Segment g : glyph) segments.push_back({g.ax + pen, g.ay, g.bx + pen, g.by});
    pen += advance + spacing;
  }
  const float half = stroke / 2;
  for (Segment& g : segments) g = {x + g.ax * size, y + g.ay * size, x + g.bx * size, y + g.by * size};
  // Each pixel takes its distance to the nearest stroke, so joints do not paint twice.
  const int x0 = int(x - half - 2), x1 = int(std::ceil(x + pen * size + half + 2));
  const int y0 = int(y - half - 2), y1 = int(std::ceil(y + size * 1.1f + half + 2));
  for (int py = y0; py <= y1; ++py) {
    for (int px = x0; px <= x1; ++px) {
      float best = 1e9f;
      for (const Segment& g : segments) {
        best = std::min(best, SegmentDistance(px + 0.5f, py + 0.5f, g.ax, g.ay, g.bx, g.by));
      }
      // Coverage falls from 1 to 0 over one pixel around the stroke edge. Example: size 34 and
      // stroke 5.5 give half=2.75; a pixel centre 2.75 away gets 0.5 and one 3.25 away gets 0.
      canvas.Blend(px, py, colour, half - best + 0.5f);
    }
  }
}

// The emblem: a ring turning from teal to violet with a short tail, and a dot
// at its centre — an eye on the screen and a Q at once.
void DrawEmblem(Canvas& canvas, float cx, float cy, float radius, float thickness, bool dot) {
  // Each pixel in a square 1.6 radii around the centre takes the nearer of the ring and the tail.
  // The tail runs along the down-right diagonal from 0.55 to 1.35 radii.
  const Colour teal = Rgb(0, 201, 176), violet = Rgb(139, 92, 246);
  const float half = thickness / 2;
  const float tailFrom = radius * 0.55f, tailTo = radius * 1.35f;
  const int x0 = int(cx - radius * 1.6f), x1 = int(cx + radius * 1.6f);
  const int y0 = int(cy - radius * 1.6f), y1 = int(cy + radius * 1.6f);
  for (int py = y0; py <= y1; ++py) {
    for (int px = x0; px <= x1; ++px) {
      const float dx = px + 0.5f - cx, dy = py + 0.5f - cy;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float ring = std::fabs(r - radius);
      const float diag = 0.70710678f;
      const float tail =
          SegmentDistance(dx, dy, tailFrom * diag, tailFrom * diag, tailTo * diag, tailTo * diag) * 1.0f;
      float angle = std::atan2(dy, dx);  // -pi..pi
      // The ring's colour follows the angle: t=1 (violet) where angle−0.6 is π/2 and t=0 (teal)
      // opposite, giving a smooth two-way blend around the ring.
      const float t = (std::sin(angle - 0.6f) + 1) / 2;
      const Colour c = Mix(teal, violet, t);
      const float d = std::min(ring, tail);
      // Where the tail is the nearer shape it is plain violet. The dot is a disc of 0.2·radius,
      // blended over the ring afterwards.
      canvas.Blend(px, py, d == tail ? violet : c, half - d + 0.5f);
      if (dot) canvas.Blend(px, py, Rgb(236, 236, 240), radius * 0.2f - r + 0.5f);
    }
  }
}

// --- writing files ---

void PutU32BigEndian(std::string& out, uint32_t v) {
  // Big-endian, the byte order PNG lengths, sizes and CRCs use.
  for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xFF));
}

// The length counts only the data, while the CRC covers the type plus the data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32BigEndian(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutU32BigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Clamps, then rounds to nearest: 0.5 gives lround(127.5)=128.
uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); }

// RGBA rows of the canvas (straight alpha).
std::vector<uint8_t> Rgba(const Canvas& canvas) {
  std::vector<uint8_t> out;
  out.reserve(canvas.pixels.size() * 4);
  for (const Colour& c : canvas.pixels) {
    // Colour bytes are zeroed where alpha is zero, so every fully transparent pixel has identical
    // bytes, which compress well.
    out.push_back(c.a > 0 ? Byte(c.r) : 0);
    out.push_back(c.a > 0 ? Byte(c.g) : 0);
    out.push_back(c.a > 0 ? Byte(c.b) : 0);
    out.push_back(Byte(c.a));
  }
  return out;
}

std::string EncodePng(const Canvas& canvas) {
  const std::vector<uint8_t> rgba = Rgba(canvas);
  std::string raw;
  const size_t row = size_t(canvas.width) * 4;
  for (int y = 0; y < canvas.height; ++y) {
    raw.push_back(1);  // "sub" filter: smooth areas compress well
    const uint8_t* line = rgba.data() + y * row;
    // Each byte has the same channel of the pixel to its left subtracted, or 0 for the row's first
    // pixel. The char cast wraps modulo 256, as the filter expects.
    for (size_t i = 0; i < row; ++i) raw.push_back(char(line[i] - (i >= 4 ? line[i - 4] : 0)));
  }
  // compressBound is the worst-case size; compress2 then writes the real packed length back into
  // `size`, which the resize uses.
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            uLong(raw.size()), 9);
  packed.resize(size);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutU32BigEndian(header, uint32_t(canvas.width));
  PutU32BigEndian(header, uint32_t(canvas.height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, standard filters, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

// Little-endian, the byte order the icon directory and the DIB header use.
void PutU16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// An icon image as a 32-bit DIB (bottom-up, with an all-clear AND mask), the
// form every version of the system reads for the small sizes.
std::string EncodeIconDib(const Canvas& canvas) {
  const std::vector<uint8_t> rgba = Rgba(canvas);
  std::string out;
  PutU32(out, 40);
  PutU32(out, uint32_t(canvas.width));
  // In an icon the DIB height counts the colour rows plus the mask rows, hence twice the height.
  PutU32(out, uint32_t(canvas.height * 2));
  PutU16(out, 1);
  PutU16(out, 32);
  // The six remaining header fields are all zero: no compression, and default sizes and palette
  // counts.
  for (int i = 0; i < 6; ++i) PutU32(out, 0);
  for (int y = canvas.height - 1; y >= 0; --y) {
    for (int x = 0; x < canvas.width; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * canvas.width + x) * 4;
      // Bytes go out in blue, green, red, alpha order, the reverse of Rgba's first three.
      out.push_back(char(p[2]));
      out.push_back(char(p[1]));
      out.push_back(char(p[0]));
      out.push_back(char(p[3]));
    }
  }
  // Mask rows are one bit per pixel, padded to 32 bits: width 16 gives 4 bytes a row and 48 gives
  // 8. All zeros leaves every pixel shown, so alpha alone decides.
  const size_t maskRow = ((size_t(canvas.width) + 31) / 32) * 4;
  out.append(maskRow * canvas.height, '\0');
  return out;
}

Canvas DrawIcon(int size) {
  Canvas canvas(size, size);
  const float s = float(size);
  const float radius = s * 0.2f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = RoundedRectDistance(x + 0.5f, y + 0.5f, 0, 0, s, s, radius);
      const Colour fill = Mix(Rgb(48, 48, 54), Rgb(30, 30, 33), float(y) / s);
      canvas.Blend(x, y, fill, 0.5f - d);
    }
  }
  // At least 2 pixels thick: size 16 gives 2.08 and 256 gives 33.28. The centre dot is drawn only
  // from 32 pixels up.
  const float thickness = std::max(2.f, s * 0.13f);
  DrawEmblem(canvas, s * 0.47f, s * 0.47f, s * 0.28f, thickness, size >= 32);
  return canvas;
}

std::string EncodeIcon() {
  const int sizes[] = {16, 24, 32, 48, 256};
  std::vector<std::string> images;
  for (const int size : sizes) {
    const Canvas canvas = DrawIcon(size);
    images.push_back(size >= 256 ? EncodePng(canvas) : EncodeIconDib(canvas));
  }
  std::string out;
  PutU16(out, 0);
  PutU16(out, 1);  // icon
  PutU16(out, uint32_t(images.size()));
  // The directory is a 6-byte header plus 16 bytes per entry, so with 5 images the first image
  // starts at 86.
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int size = sizes[i];
    // A width or height byte of 0 stands for 256, since 256 does not fit in a byte; that size is
    // stored as a PNG, the others as DIBs.
    out.push_back(char(size >= 256 ? 0 : size));
    out.push_back(char(size >= 256 ? 0 : size));
    out.push_back(0);  // no palette
    out.push_back(0);
    PutU16(out, 1);   // planes
    PutU16(out, 32);  // bits per pixel
    PutU32(out, uint32_t(images[i].size()));
    PutU32(out, offset);
    offset += uint32_t(images[i].size());
  }
  for (const std::string& image : images) out += image;
  return out;
}

Canvas DrawSplash() {
  const int width = 560, height = 320, margin = 24;
  Canvas canvas(width, height);
  const float left = margin, top = margin, right = width - margin, bottom = height - margin, radius = 22;
  // A soft shadow under the card, then the card with a faint edge.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The shadow is the card shape moved 6 pixels down. It is drawn only outside that shape,
      // with Gaussian falloff: coverage 1 (alpha 0.45) at its edge and about 0.37 at 11 pixels
      // out.
      const float d = RoundedRectDistance(x + 0.5f, y + 0.5f, left, top + 6, right, bottom + 6, radius);
      if (d > 0) canvas.Blend(x, y, Rgb(0, 0, 0, 0.45f), std::exp(-(d * d) / 120.f));
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float d = RoundedRectDistance(x + 0.5f, y + 0.5f, left, top, right, bottom, radius);
      const float t = (y - top) / (bottom - top);
      canvas.Blend(x, y, Mix(Rgb(46, 46, 52), Rgb(28, 28, 31), std::clamp(t, 0.f, 1.f)), 0.5f - d);
      // The edge line's coverage 0.75−|d+0.75| peaks at d=−0.75 and reaches zero at d=0 and
      // d=−1.5: a line about 1.5 pixels wide just inside the card.
      canvas.Blend(x, y, Rgb(255, 255, 255, 0.10f), 0.75f - std::fabs(d + 0.75f));
    }
  }
  DrawEmblem(canvas, 112, 156, 50, 14, true);
  DrawText(canvas, "QUAVEL AI", 190, 126, 34, 5.5f, Rgb(236, 236, 240), 0.2f);
  DrawText(canvas, "HOLLIN VANE", 191, 182, 12, 2.0f, Rgb(150, 150, 160), 0.55f);
  // A thin accent line under the title, fading out to the right.
  for (int x = 190; x < 470; ++x) {
    const float t = (x - 190) / 280.f;
    // The end colour has alpha 0, so colour and opacity fade together from x=190 to x=469.
    canvas.Blend(x, 206, Mix(Rgb(0, 201, 176), Rgb(139, 92, 246, 0), t), 1);
  }
  return canvas;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  // False when the file cannot be opened or the write fails, since either leaves the stream
  // failed.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_art <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The splash is written first; if it fails, the icon is not attempted. Exit code 2 means bad
  // usage and 1 a write failure.
  if (!WriteFile(folder + "/splash.png", EncodePng(DrawSplash())) ||
      !WriteFile(folder + "/agent.ico", EncodeIcon())) {
    std::fprintf(stderr, "make_art: could not write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
