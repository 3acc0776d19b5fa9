/*
 * Looks up an RCDATA resource by name and copies its bytes into a string, and decodes picture
 * bytes through WIC into a BGRA frame.
 */
#include "app/picture_resource.h"

#include "base/text.h"
#include "base/win_include.h"
#include "screen/picture_wic.h"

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
  // A resource that loads but has zero size counts as unreadable, so the caller never gets an
  // empty string as success.
  if (!bytes || size == 0) return MakeError("The picture resource " + name + " cannot be read");
  return std::string(static_cast<const char*>(bytes), size);
}

Result<BgraFrame> DecodePicture(const std::string& bytes) {
  if (bytes.empty()) return MakeError("Decoding a picture: no bytes");
  auto picture = DecodeWithWic(bytes);
  if (!picture) return MakeError("Decoding a picture: " + picture.error());
  return ToBgra(*picture);
}
