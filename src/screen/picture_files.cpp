#include "screen/picture_files.h"

#include <optional>

#include "base/files.h"
#include "screen/jpeg_codec.h"
#include "screen/picture_formats.h"
#include "screen/picture_readers.h"
#include "screen/picture_wic.h"
#include "screen/picture_writers.h"

Result<RgbaPicture> LoadPicture(const std::string& path) {
  if (!FileExists(path)) return MakeError(std::string("There is no picture file at ").append(path).append("."));
  auto bytes = ReadFileBytes(path, kMaxPictureFileBytes);
  if (!bytes) return Error{bytes.error()};
  const PictureReader reader = ReaderForExtension(PictureExtensionOf(path));
  std::string reason;
  if (reader != PictureReader::kNone) {
    auto picture = DecodeWithReader(reader, *bytes);
    if (picture && !picture->empty()) return picture;
    reason = picture ? "it holds no pixels" : picture.error();
  }
  // Whatever our reader could not read may still be a format the system
  // knows (a PNG named .jpg, an interlaced PNG, a CMYK JPEG).
  auto picture = DecodeWithWic(*bytes);
  if (picture) return picture;
  if (reason.empty()) reason = picture.error();
  return MakeError(std::string("The picture ").append(path).append(" could not be read: ").append(reason));
}

namespace {

// JPEG and PNG files, the bulk of what is attached, go from their reader
// straight to the 8-bit picture laid over white: the same pixels as loading
// the 16-bit picture, flattening and narrowing it (a JPEG is 8-bit and opaque
// already), without passes over up to 320 MB that cost more than the decoding
// itself. Empty when our reader does not take the file (a CMYK JPEG, an
// interlaced PNG, a PNG named .jpg), which then goes the general way.
std::optional<BgraFrame> LoadOnWhite(const std::string& path) {
  const PictureReader reader = ReaderForExtension(PictureExtensionOf(path));
  if (reader != PictureReader::kJpeg && reader != PictureReader::kPng) return std::nullopt;
  auto bytes = ReadFileBytes(path, kMaxPictureFileBytes);
  if (!bytes) return std::nullopt;
  auto frame = reader == PictureReader::kJpeg ? DecodeJpeg(*bytes, kMaxPicturePixels) : DecodePngOnWhite(*bytes);
  if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
  return std::move(*frame);
}

}  // namespace

Status PictureToJpeg(const std::string& source, const std::string& target, int quality) {
  std::string jpeg;
  if (std::optional<BgraFrame> frame = LoadOnWhite(source)) {
    if (Status s = EncodeJpeg(frame->View(), quality, jpeg); !s) return s;
    return WriteFileAtomic(target, jpeg);
  }
  auto picture = LoadPicture(source);
  if (!picture) return Error{picture.error()};
  if (Status s = EncodeJpeg(FlattenedBgra(*picture).View(), quality, jpeg); !s) return s;
  return WriteFileAtomic(target, jpeg);
}

namespace {

// The bytes of `picture` in save format `format`, for every format the
// program writes itself.
Status Encode(RgbaPicture& picture, SaveFormat format, const std::string& extension, std::string& out) {
  switch (format) {
    case SaveFormat::kPng: return WritePng(picture, out);
    case SaveFormat::kIco: return WriteIco(picture, out);
    case SaveFormat::kIcns: return WriteIcns(picture, out);
    case SaveFormat::kPsd: return WritePsd(picture, out);
    case SaveFormat::kXpm: return WriteXpm(picture, out);
    case SaveFormat::kTiff: return WriteTiff(picture, out);
    case SaveFormat::kGif:
    case SaveFormat::kJxr: break;
    default: FlattenOnWhite(picture); break;
  }
  switch (format) {
    case SaveFormat::kJpeg: return EncodeJpeg(ToBgra(picture).View(), 95, out);
    case SaveFormat::kBmp: return WriteBmp(picture, out);
    case SaveFormat::kTarga: return WriteTarga(picture, out);
    case SaveFormat::kPcx: return WritePcx(picture, out);
    case SaveFormat::kNetpbm: return WriteNetpbm(picture, extension, out);
    default: return MakeError("no writer");
  }
}

}  // namespace

std::string SaveCopyAs(const std::string& source, const std::string& target) {
  const std::string extension = PictureExtensionOf(target);
  const int row = SaveFormatIndex(extension);
  if (row < 0) return std::string("Quavel cannot write ").append(extension).append(" files.");
  if (SaveFormatIndex(PictureExtensionOf(source)) == row) {
    auto bytes = ReadFileBytes(source);
    if (!bytes || !WriteFileAtomic(target, *bytes)) return "Could not save a copy there.";
    return {};
  }
  auto picture = LoadPicture(source);
  if (!picture) return "This picture could not be read.";
  const auto format = static_cast<SaveFormat>(row + 1);
  if (format == SaveFormat::kGif) return WriteWithWic(*picture, target) ? "" : "Windows could not write the GIF.";
  if (format == SaveFormat::kJxr) {
    return WriteWithWic(*picture, target) ? "" : "Windows could not write the JPEG XR file.";
  }
  std::string bytes;
  if (Status s = Encode(*picture, format, extension, bytes); !s) {
    if (format == SaveFormat::kXpm) return "Windows could not reduce the colours for XPM.";
    return "Could not write the file: " + s.error();
  }
  // Written through a temporary file and a replacing move: a failure leaves
  // the old target (or none), never a partly written one.
  if (Status s = WriteFileAtomic(target, bytes); !s) return "Could not write the file: " + s.error();
  return {};
}
