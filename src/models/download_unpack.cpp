/*
 * Extracts a downloaded zip into a folder through ZipReader, refuses an archive with no entries,
 * and puts the zip's file name in front of any failure.
 */
#include "models/download_unpack.h"

#include "base/zip.h"

Status UnpackDownload(const std::string& zip_path, const std::string& folder) {
  // The name is what follows the last slash or backslash, or the whole path if there is neither.
  const size_t slash = zip_path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? zip_path : zip_path.substr(slash + 1);
  const auto fail = [&](const std::string& reason) { return MakeError("could not unpack " + name + ": " + reason); };
  auto reader = ZipReader::OpenFile(zip_path);
  if (!reader) return fail(reader.error());
  if (reader->entries().empty()) return fail("the archive is empty");
  if (Status extracted = reader->ExtractAll(folder); !extracted) return fail(extracted.error());
  return {};
}
