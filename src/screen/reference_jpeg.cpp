#include "screen/reference_jpeg.h"

#include "base/files.h"
#include "screen/jpeg_codec.h"
#include "screen/picture_files.h"

namespace {

// Any picture the program can load, laid over white as the generator has no
// use for transparency.
Result<BgraFrame> ReadReferencePicture(const std::string& path) {
  Result<RgbaPicture> picture = LoadPicture(path);
  if (!picture.ok()) return MakeError(picture.error());
  FlattenOnWhite(*picture);
  return ToBgra(*picture);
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
