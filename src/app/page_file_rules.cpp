/*
 * Decides whether a path names a file that Windows would run as code, and supplies the small path
 * helpers and the file copy used for the page's file requests. StartsProgram drops trailing dots
 * and spaces, takes the extension through FileExtension (which looks only at FileNameOf's part),
 * lowercases it and compares it with the fixed list. CopyFileTo reads the source in 1 MiB blocks
 * into an AtomicFile, and only the closing Commit replaces the target.
 */
#include "app/page_file_rules.h"

#include <vector>

#include "base/files.h"
#include "base/text.h"

namespace {

// File types that Windows runs rather than shows: the types its attachment
// checks treat as high risk, plus script hosts and packages.
constexpr std::string_view kProgramTypes[] = {
    ".ade", ".adp", ".app", ".application", ".appref-ms", ".appx", ".appxbundle", ".bas", ".bat", ".cab",
    ".chm", ".cmd", ".com", ".cpl", ".crt", ".der", ".diagcab", ".exe", ".gadget", ".grp",
    ".hlp", ".hta", ".inf", ".ins", ".isp", ".jar", ".js", ".jse", ".ksh", ".library-ms",
    ".lnk", ".mcf", ".mde", ".msc", ".msh", ".msh1", ".msh2", ".msi", ".msix", ".msixbundle",
    ".msp", ".mst", ".ocx", ".pif", ".pl", ".plg", ".ps1", ".ps1xml", ".ps2", ".ps2xml",
    ".psc1", ".psc2", ".psd1", ".psm1", ".py", ".pyw", ".reg", ".scf", ".scr", ".sct",
    ".search-ms", ".settingcontent-ms", ".shb", ".shs", ".sys", ".url", ".vb", ".vbe", ".vbs", ".vsix",
    ".website", ".ws", ".wsc", ".wsf", ".wsh", ".xll",
};

// Windows opens "run.bat. ." as "run.bat", so stripping these first lets the extension check see
// ".bat".
std::string_view WithoutTrailingDotsAndSpaces(std::string_view path) {
  while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.remove_suffix(1);
  return path;
}

}  // namespace

bool StartsProgram(std::string_view path) {
  const std::string extension = AsciiLower(FileExtension(WithoutTrailingDotsAndSpaces(path)));
  // An empty extension, such as "readme" or ".bashrc", can never match the list.
  if (extension.empty()) return false;
  for (const std::string_view type : kProgramTypes) {
    if (extension == type) return true;
  }
  return false;
}

std::string BackslashPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string FileNameOf(std::string_view path) {
  // Both separators count because page paths may use either one. A path with neither is the name
  // itself.
  const size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string FileExtension(std::string_view path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 marks a name like ".bashrc", not an extension. Dots in folder names are
  // never seen, so "C:/a.b/c" gives "".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot);
}

Status CopyFileTo(const std::string& from, const std::string& to) {
  Result<InputFile> source = InputFile::Open(from);
  if (!source.ok()) return MakeError(source.error());
  Result<AtomicFile> target = AtomicFile::Create(to);
  if (!target.ok()) return MakeError(target.error());
  // 1 << 20 is 1,048,576 bytes. The one buffer is reused for every block, so memory stays fixed
  // for any file size.
  std::vector<char> block(1 << 20);
  for (uint64_t offset = 0;;) {
    Result<size_t> got = source->ReadAt(offset, block.data(), block.size());
    if (!got.ok()) return MakeError(got.error());
    // A read of zero bytes is the end of the source. Offsets advance by what was actually read, so
    // short reads are fine.
    if (*got == 0) break;
    // Returning here skips Commit, so the target keeps its old content, as the copy test below
    // checks.
    if (Status written = target->Write(std::string_view(block.data(), *got)); !written) return written;
    offset += *got;
  }
  return target->Commit();
}
