#include "app/picture_resource.h"

#include <memory>

#include "base/text.h"
#include "base/win_include.h"
// After windows.h, which it needs.
#include "base/com_scope_win.h"

#include <wincodec.h>

namespace {

Error Failed(const char* step, HRESULT hr) {
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  return MakeError(std::string("Decoding a picture: ") + step + " failed (" + code + ")");
}

}  // namespace

Result<std::string> ReadDataResource(void* module, const std::string& name) {
  const HMODULE from = static_cast<HMODULE>(module);
  const std::wstring wide = Utf8ToWide(name);
  HRSRC found = FindResourceW(from, wide.c_str(), RT_RCDATA);
  if (!found) {
    return MakeError("The picture resource " + name + " is missing (error " + std::to_string(GetLastError()) + ")");
  }
  HGLOBAL loaded = LoadResource(from, found);
  const DWORD size = SizeofResource(from, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return MakeError("The picture resource " + name + " cannot be read");
  return std::string(static_cast<const char*>(bytes), size);
}

Result<BgraFrame> DecodePicture(const std::string& bytes) {
  if (bytes.empty()) return MakeError("Decoding a picture: no bytes");
  ComScope com;
  IWICImagingFactory* raw = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&raw));
  if (FAILED(hr)) return Failed("creating the imaging factory", hr);
  ComPtr<IWICImagingFactory> factory(raw);

  IWICStream* rawStream = nullptr;
  if (hr = factory->CreateStream(&rawStream); FAILED(hr)) return Failed("creating a stream", hr);
  ComPtr<IWICStream> stream(rawStream);
  hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                    static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return Failed("reading the bytes", hr);

  IWICBitmapDecoder* rawDecoder = nullptr;
  hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &rawDecoder);
  if (FAILED(hr)) return Failed("recognising the format", hr);
  ComPtr<IWICBitmapDecoder> decoder(rawDecoder);
  IWICBitmapFrameDecode* rawFrame = nullptr;
  if (hr = decoder->GetFrame(0, &rawFrame); FAILED(hr)) return Failed("reading the first frame", hr);
  ComPtr<IWICBitmapFrameDecode> frame(rawFrame);

  IWICFormatConverter* rawConverter = nullptr;
  if (hr = factory->CreateFormatConverter(&rawConverter); FAILED(hr)) return Failed("creating a converter", hr);
  ComPtr<IWICFormatConverter> converter(rawConverter);
  hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                             WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return Failed("converting to BGRA", hr);

  UINT width = 0, height = 0;
  if (hr = converter->GetSize(&width, &height); FAILED(hr)) return Failed("reading the size", hr);
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    return MakeError("Decoding a picture: unusable size " + std::to_string(width) + "x" + std::to_string(height));
  }
  BgraFrame picture;
  picture.Resize(static_cast<int>(width), static_cast<int>(height));
  hr = converter->CopyPixels(nullptr, static_cast<UINT>(picture.stride), static_cast<UINT>(picture.bytes.size()),
                             picture.bytes.data());
  if (FAILED(hr)) return Failed("copying the pixels", hr);
  return picture;
}
