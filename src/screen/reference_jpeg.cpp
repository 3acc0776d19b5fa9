#include "screen/reference_jpeg.h"

#include "base/files.h"
#include "screen/jpeg_codec.h"

namespace {

constexpr uint64_t kLargestPictureFile = 256u << 20;

Result<BgraFrame> ReadReferencePicture(const std::string& path) {
  Result<std::string> bytes = ReadFileBytes(path, kLargestPictureFile);
  if (!bytes.ok()) return MakeError(bytes.error());
  return DecodeJpeg(*bytes);
}

}  // namespace

Result<TReferenceSize> ConvertReferenceToJpeg(const std::string& from, const std::string& to, int quality) {
  Result<BgraFrame> picture = ReadReferencePicture(from);
  if (!picture.ok()) return MakeError(picture.error());
  std::string jpeg;
  if (Status encoded = EncodeJpeg(picture->View(), quality, jpeg); !encoded.ok()) {
    return MakeError(encoded.error());
  }
  if (Status written = WriteFileAtomic(to, jpeg); !written.ok()) return MakeError(written.error());
  return TReferenceSize{picture->width, picture->height};
}

bool ConvertReferenceForGenerator(const std::string& from, const std::string& to, int& width, int& height) {
  constexpr int kGeneratorQuality = 92;
  Result<TReferenceSize> size = ConvertReferenceToJpeg(from, to, kGeneratorQuality);
  if (!size.ok()) return false;
  width = size->width;
  height = size->height;
  return true;
}
