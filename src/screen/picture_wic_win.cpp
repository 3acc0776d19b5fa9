#include "screen/picture_wic.h"

#include "base/files.h"
#include "base/text.h"
#include "base/win_include.h"
// After windows.h, which they need.
#include "base/com_scope_win.h"

#include <wincodec.h>

namespace {

Error Failed(const char* step, HRESULT hr) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  return MakeError(std::string("the system's imaging component failed ") + step + " (" + code + ")");
}

Result<ComPtr<IWICImagingFactory>> CreateFactory() {
  IWICImagingFactory* raw = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&raw));
  if (FAILED(hr)) return Failed("to start", hr);
  return ComPtr<IWICImagingFactory>(raw);
}

// A 32-bit BGRA bitmap of the picture, owned by the component.
Result<ComPtr<IWICBitmap>> BgraBitmap(IWICImagingFactory* factory, const RgbaPicture& picture, BgraFrame& pixels) {
  pixels = ToBgra(picture);
  IWICBitmap* raw = nullptr;
  const HRESULT hr = factory->CreateBitmapFromMemory(
      static_cast<UINT>(picture.width), static_cast<UINT>(picture.height), GUID_WICPixelFormat32bppBGRA,
      static_cast<UINT>(pixels.stride), static_cast<UINT>(pixels.bytes.size()), pixels.bytes.data(), &raw);
  if (FAILED(hr)) return Failed("making a bitmap", hr);
  return ComPtr<IWICBitmap>(raw);
}

struct Quantized {
  ComPtr<IWICPalette> palette;
  ComPtr<IWICFormatConverter> converter;  // the bitmap as 8-bit indices
};

Result<Quantized> Quantize(IWICImagingFactory* factory, IWICBitmap* bitmap, const RgbaPicture& picture, int colours) {
  IWICPalette* rawPalette = nullptr;
  HRESULT hr = factory->CreatePalette(&rawPalette);
  if (FAILED(hr)) return Failed("making a palette", hr);
  Quantized out;
  out.palette.reset(rawPalette);
  hr = out.palette->InitializeFromBitmap(bitmap, static_cast<UINT>(colours), HasTransparency(picture));
  if (FAILED(hr)) return Failed("choosing the palette", hr);
  IWICFormatConverter* rawConverter = nullptr;
  if (hr = factory->CreateFormatConverter(&rawConverter); FAILED(hr)) return Failed("making a converter", hr);
  out.converter.reset(rawConverter);
  hr = out.converter->Initialize(bitmap, GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeErrorDiffusion,
                                 out.palette.get(), 50.0, WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return Failed("reducing the colours", hr);
  return out;
}

// Some imaging components (Wine's among them) leave the transparent entry out
// of the palette or map see-through pixels to a colour anyway: pixels under
// half alpha get a transparent entry, added when the palette lacks one.
void KeepTransparency(const RgbaPicture& picture, QuantizedPicture& q) {
  if (!HasTransparency(picture)) return;
  size_t clear = q.palette.size();
  for (size_t i = 0; i < q.palette.size(); ++i) {
    if ((q.palette[i] >> 24) < 128) clear = i;
  }
  if (clear == q.palette.size()) {
    if (q.palette.size() >= 256) clear = 255;  // a full palette gives up its last colour
    else q.palette.push_back(0);
    q.palette[clear] = 0;
  }
  for (size_t i = 0; i < q.indices.size(); ++i) {
    if (picture.pixels[i * 4 + 3] < 32768) q.indices[i] = static_cast<uint8_t>(clear);
  }
}

}  // namespace

Result<RgbaPicture> DecodeWithWic(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return MakeError("the file is empty or too large");
  ComScope com;
  auto factory = CreateFactory();
  if (!factory) return Error{factory.error()};
  IWICStream* rawStream = nullptr;
  HRESULT hr = (*factory)->CreateStream(&rawStream);
  if (FAILED(hr)) return Failed("making a stream", hr);
  ComPtr<IWICStream> stream(rawStream);
  hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                    static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return Failed("reading the bytes", hr);
  IWICBitmapDecoder* rawDecoder = nullptr;
  hr = (*factory)->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &rawDecoder);
  if (FAILED(hr)) return Failed("to recognise the format", hr);
  ComPtr<IWICBitmapDecoder> decoder(rawDecoder);
  IWICBitmapFrameDecode* rawFrame = nullptr;
  if (hr = decoder->GetFrame(0, &rawFrame); FAILED(hr)) return Failed("reading the first frame", hr);
  ComPtr<IWICBitmapFrameDecode> frame(rawFrame);
  IWICFormatConverter* rawConverter = nullptr;
  if (hr = (*factory)->CreateFormatConverter(&rawConverter); FAILED(hr)) return Failed("making a converter", hr);
  ComPtr<IWICFormatConverter> converter(rawConverter);
  hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                             WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return Failed("converting to BGRA", hr);
  UINT width = 0, height = 0;
  if (hr = converter->GetSize(&width, &height); FAILED(hr)) return Failed("reading the size", hr);
  // The size is checked before the pixels are copied: the codec decodes them
  // into our buffer only on CopyPixels.
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return MakeError(problem);
  BgraFrame pixels;
  pixels.Resize(static_cast<int>(width), static_cast<int>(height));
  hr = converter->CopyPixels(nullptr, static_cast<UINT>(pixels.stride), static_cast<UINT>(pixels.bytes.size()),
                             pixels.bytes.data());
  if (FAILED(hr)) return Failed("decoding the pixels", hr);
  return FromBgra(pixels.View());
}

Result<QuantizedPicture> QuantizePalette(const RgbaPicture& picture, int colours) {
  if (picture.empty()) return MakeError("the picture is empty");
  ComScope com;
  auto factory = CreateFactory();
  if (!factory) return Error{factory.error()};
  BgraFrame pixels;
  auto bitmap = BgraBitmap(factory->get(), picture, pixels);
  if (!bitmap) return Error{bitmap.error()};
  auto quantized = Quantize(factory->get(), bitmap->get(), picture, colours);
  if (!quantized) return Error{quantized.error()};
  QuantizedPicture out;
  out.indices.resize(static_cast<size_t>(picture.width) * picture.height);
  HRESULT hr = quantized->converter->CopyPixels(nullptr, static_cast<UINT>(picture.width),
                                                static_cast<UINT>(out.indices.size()), out.indices.data());
  if (FAILED(hr)) return Failed("copying the indices", hr);
  UINT count = 0;
  if (hr = quantized->palette->GetColorCount(&count); FAILED(hr) || count == 0) return Failed("reading the palette", hr);
  out.palette.resize(count);
  hr = quantized->palette->GetColors(count, out.palette.data(), &count);
  if (FAILED(hr)) return Failed("reading the palette", hr);
  out.palette.resize(count);
  KeepTransparency(picture, out);
  return out;
}

namespace {

// A GIF shows an index as see-through only when its graphic control
// extension says so; the encoder writes one from these two metadata items.
// Encoders without metadata support (Wine's) write the picture opaque.
void MarkTransparentIndex(IWICBitmapFrameEncode* frame, const QuantizedPicture& reduced) {
  size_t clear = reduced.palette.size();
  for (size_t i = 0; i < reduced.palette.size(); ++i) {
    if ((reduced.palette[i] >> 24) < 128) clear = i;
  }
  if (clear == reduced.palette.size()) return;
  IWICMetadataQueryWriter* raw = nullptr;
  if (FAILED(frame->GetMetadataQueryWriter(&raw)) || !raw) return;
  ComPtr<IWICMetadataQueryWriter> writer(raw);
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  writer->SetMetadataByName(L"/grctlext/TransparencyFlag", &value);
  PropVariantInit(&value);
  value.vt = VT_UI1;
  value.bVal = static_cast<UCHAR>(clear);
  writer->SetMetadataByName(L"/grctlext/TransparentColorIndex", &value);
}

Status Encode(IWICImagingFactory* factory, const RgbaPicture& picture, const std::string& target, bool gif) {
  BgraFrame pixels;
  auto bitmap = BgraBitmap(factory, picture, pixels);
  if (!bitmap) return Error{bitmap.error()};
  // GIF: the reduced picture as an 8-bit indexed bitmap with its palette.
  ComPtr<IWICPalette> palette;
  ComPtr<IWICBitmap> indexed;
  QuantizedPicture reduced;
  if (gif) {
    auto made = QuantizePalette(picture, 256);
    if (!made) return Error{made.error()};
    reduced = std::move(*made);
    IWICPalette* rawPalette = nullptr;
    HRESULT hr = factory->CreatePalette(&rawPalette);
    if (FAILED(hr)) return Failed("making a palette", hr);
    palette.reset(rawPalette);
    hr = palette->InitializeCustom(reduced.palette.data(), static_cast<UINT>(reduced.palette.size()));
    if (FAILED(hr)) return Failed("filling the palette", hr);
    IWICBitmap* rawIndexed = nullptr;
    hr = factory->CreateBitmapFromMemory(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height),
                                         GUID_WICPixelFormat8bppIndexed, static_cast<UINT>(picture.width),
                                         static_cast<UINT>(reduced.indices.size()), reduced.indices.data(), &rawIndexed);
    if (FAILED(hr)) return Failed("making the indexed bitmap", hr);
    indexed.reset(rawIndexed);
    if (hr = indexed->SetPalette(palette.get()); FAILED(hr)) return Failed("setting the palette", hr);
  }
  IWICStream* rawStream = nullptr;
  HRESULT hr = factory->CreateStream(&rawStream);
  if (FAILED(hr)) return Failed("making a stream", hr);
  ComPtr<IWICStream> stream(rawStream);
  hr = stream->InitializeFromFilename(Utf8ToWide(target).c_str(), GENERIC_WRITE);
  if (FAILED(hr)) return Failed("creating the file", hr);
  IWICBitmapEncoder* rawEncoder = nullptr;
  hr = factory->CreateEncoder(gif ? GUID_ContainerFormatGif : GUID_ContainerFormatWmp, nullptr, &rawEncoder);
  if (FAILED(hr)) return Failed("to find an encoder", hr);
  ComPtr<IWICBitmapEncoder> encoder(rawEncoder);
  if (hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache); FAILED(hr)) return Failed("starting", hr);
  IWICBitmapFrameEncode* rawFrame = nullptr;
  if (hr = encoder->CreateNewFrame(&rawFrame, nullptr); FAILED(hr)) return Failed("adding a frame", hr);
  ComPtr<IWICBitmapFrameEncode> frame(rawFrame);
  if (hr = frame->Initialize(nullptr); FAILED(hr)) return Failed("starting the frame", hr);
  hr = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
  if (FAILED(hr)) return Failed("sizing the frame", hr);
  WICPixelFormatGUID format = gif ? GUID_WICPixelFormat8bppIndexed : GUID_WICPixelFormat32bppBGRA;
  if (hr = frame->SetPixelFormat(&format); FAILED(hr)) return Failed("setting the pixel format", hr);
  if (gif) {
    if (hr = frame->SetPalette(palette.get()); FAILED(hr)) return Failed("setting the palette", hr);
    MarkTransparentIndex(frame.get(), reduced);
    hr = frame->WriteSource(indexed.get(), nullptr);
  } else {
    hr = frame->WriteSource(bitmap->get(), nullptr);
  }
  if (FAILED(hr)) return Failed("writing the pixels", hr);
  if (hr = frame->Commit(); FAILED(hr)) return Failed("finishing the frame", hr);
  if (hr = encoder->Commit(); FAILED(hr)) return Failed("finishing the file", hr);
  return {};
}

}  // namespace

Status WriteWithWic(const RgbaPicture& picture, const std::string& target) {
  if (picture.empty()) return MakeError("the picture is empty");
  Status written;
  {
    ComScope com;
    auto factory = CreateFactory();
    written = factory ? Encode(factory->get(), picture, target, EndsWithIgnoreCase(target, ".gif"))
                      : Status(Error{factory.error()});
  }  // the stream is closed here, so a failed file can be deleted
  if (!written) (void)RemoveFile(target);
  return written;
}
