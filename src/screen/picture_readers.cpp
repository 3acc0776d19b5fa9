#include "screen/picture_readers.h"

#include "screen/jpeg_codec.h"

Result<RgbaPicture> DecodeWithReader(PictureReader reader, std::string_view bytes) {
  switch (reader) {
    case PictureReader::kPng: return DecodePng(bytes);
    case PictureReader::kJpeg: {
      auto frame = DecodeJpeg(bytes, kMaxPicturePixels);
      if (!frame) return Error{frame.error()};
      return FromBgra(frame->View());
    }
    case PictureReader::kBmp: return DecodeBmp(bytes);
    case PictureReader::kPcx: return DecodePcx(bytes);
    case PictureReader::kPsd: return DecodePsd(bytes);
    case PictureReader::kTarga: return DecodeTarga(bytes);
    case PictureReader::kNetpbm: return DecodeNetpbm(bytes);
    case PictureReader::kXpm: return DecodeXpm(bytes);
    case PictureReader::kXwd: return DecodeXwd(bytes);
    // The system's decoders of these are mature and maintained; a second
    // decoder of ours would only add attack surface.
    case PictureReader::kGif:
    case PictureReader::kTiff:
    case PictureReader::kNone: break;
  }
  return MakeError("this format is read by the system's imaging component only");
}
