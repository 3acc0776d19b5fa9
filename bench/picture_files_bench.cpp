// picture_files_bench: what "load" of a picture costs before the model sees
// it — loading a 12-megapixel PNG and JPEG and converting them to the model's
// JPEG (quality 50) — next to the floor in the same run: reading the file, a
// plain decode (zlib alone for the PNG's pixels, libjpeg-turbo for the JPEG)
// and a libjpeg-turbo encode of the same pixels. Ends with one line per input:
//   picture_files input=png ms=X reference_ms=Y ratio=Z
//   picture_files_bench [--width W --height H] [--rounds R]   (4000 x 3000, 3 rounds by default)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "screen/jpeg_codec.h"
#include "screen/picture_files.h"
#include "screen/picture_writers.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// A photo-like picture: smooth gradients with fine noise, so neither
// encoder gets an easy ride.
RgbaPicture Photo(int w, int h) {
  RgbaPicture picture;
  if (!picture.Resize(w, h)) std::abort();
  uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28) - 8;
      picture.Set8(x, y, static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255)),
                   static_cast<uint8_t>(std::clamp(y * 255 / h + noise, 0, 255)),
                   static_cast<uint8_t>(std::clamp((x + y) * 255 / (w + h) + noise, 0, 255)));
    }
  }
  return picture;
}

// The floor for a PNG this program wrote (one IDAT, filter 0, RGB): read,
// inflate straight into BGRX rows, encode.
void ReferencePng(const std::string& path, int w, int h, std::string& jpeg) {
  const std::string bytes = ReadFileBytes(path).value();
  const size_t idat = bytes.find("IDAT");
  const size_t length = static_cast<uint8_t>(bytes[idat - 4]) << 24 | static_cast<uint8_t>(bytes[idat - 3]) << 16 |
                        static_cast<uint8_t>(bytes[idat - 2]) << 8 | static_cast<uint8_t>(bytes[idat - 1]);
  std::string raw((static_cast<size_t>(w) * 3 + 1) * h, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(bytes.data() + idat + 4),
                 static_cast<uLong>(length)) != Z_OK) {
    std::abort();
  }
  BgraFrame frame;
  frame.Resize(w, h);
  for (int y = 0; y < h; ++y) {
    const char* row = raw.data() + static_cast<size_t>(y) * (w * 3 + 1) + 1;
    uint8_t* out = frame.View().Row(y);
    for (int x = 0; x < w; ++x, row += 3, out += 4) {
      out[0] = static_cast<uint8_t>(row[2]), out[1] = static_cast<uint8_t>(row[1]), out[2] = static_cast<uint8_t>(row[0]);
      out[3] = 255;
    }
  }
  if (!EncodeJpeg(frame.View(), 50, jpeg)) std::abort();
}

void ReferenceJpeg(const std::string& path, std::string& jpeg) {
  auto frame = DecodeJpeg(ReadFileBytes(path).value());
  if (!frame || !EncodeJpeg(frame->View(), 50, jpeg)) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  int width = 4000, height = 3000, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  ScratchFolder folder;
  const RgbaPicture photo = Photo(width, height);
  const std::string png_path = JoinPath(folder.path(), "photo.png");
  const std::string jpg_path = JoinPath(folder.path(), "photo.jpg");
  const std::string out_path = JoinPath(folder.path(), "agent_image.jpg");
  std::string bytes;
  if (!WritePng(photo, bytes) || !WriteFileAtomic(png_path, bytes)) return 1;
  if (!EncodeJpeg(ToBgra(photo).View(), 92, bytes) || !WriteFileAtomic(jpg_path, bytes)) return 1;

  for (const char* input : {"png", "jpeg"}) {
    const std::string& path = std::strcmp(input, "png") == 0 ? png_path : jpg_path;
    double best = 1e18, reference = 1e18;
    for (int r = 0; r < rounds; ++r) {
      Clock::time_point start = Clock::now();
      if (!PictureToJpeg(path, out_path, 50)) return 1;
      best = std::min(best, Ms(start));
      start = Clock::now();
      std::string jpeg;
      if (path == png_path) {
        ReferencePng(path, width, height, jpeg);
      } else {
        ReferenceJpeg(path, jpeg);
      }
      if (!WriteFileAtomic(out_path, jpeg)) return 1;
      reference = std::min(reference, Ms(start));
    }
    std::printf("%s: %dx%d, load and convert %.1f ms, plain decode and encode %.1f ms (best of %d)\n", input, width,
                height, best, reference, rounds);
    std::printf("picture_files input=%s ms=%.1f reference_ms=%.1f ratio=%.2f\n", std::strcmp(input, "png") ? "jpeg" : "png",
                best, reference, best / reference);
  }
  return 0;
}
