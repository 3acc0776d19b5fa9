#include "tools/document_reader.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/base64.h"
#include "base/files.h"
#include "base/process.h"
#include "base/program_folder.h"
#include "base/text.h"
#include "tools/code_page.h"
#include "tools/html_text.h"
#include "tools/spreadsheet_text.h"
#include "tools/text_encoding.h"
#include "tools/text_path.h"

namespace {

constexpr std::string_view kTruncated = " ...(truncated)";
// Leading bytes examined for a zero byte.
constexpr size_t kBinaryProbe = 1000;
constexpr size_t kMaxSlides = 100;
// A PDF tool that runs longer than this is stuck on the file.
constexpr int kPdfTimeoutMs = 120'000;

// The first `count` bytes of a file (fewer when it is shorter).
Result<std::string> ReadHead(const std::string& path, uint64_t count) {
  Result<InputFile> file = InputFile::Open(path);
  if (!file.ok()) return MakeError(file.error());
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(count, file->size())), '\0');
  const Result<size_t> read = file->ReadAt(0, bytes.data(), bytes.size());
  if (!read.ok()) return MakeError(read.error());
  bytes.resize(*read);
  return bytes;
}

std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return AsciiLower(path.substr(dot));
}

Result<std::string> PdfText(const std::string& path) {
  RunOptions options;
  options.timeout_ms = kPdfTimeoutMs;
  options.output_limit = 4u << 20;
  // Started directly with an argument list, so nothing in the path can reach
  // a command interpreter.
  const Result<RunResult> run = RunProgram({PdfToolPath(), "-q", path, "-"}, options);
  if (!run.ok()) return MakeError("pdftotext.exe is not installed (place it next to the app to read PDFs)");
  if (run->timed_out) return MakeError("could not run pdftotext");
  const std::string lower = AsciiLower(run->output);
  if (run->output.find("is not recognized") != std::string::npos || lower.find("cannot find") != std::string::npos) {
    return MakeError("pdftotext.exe is not installed (place it next to the app to read PDFs)");
  }
  const std::string text = Trim(run->output);
  if (text.empty()) {
    // The tool's exit codes: 1 the file could not be opened (damaged, or
    // locked by a password), 3 its permissions forbid copying the text.
    if (run->exit_code == 1) return MakeError("the PDF could not be opened (it may be damaged or password-protected)");
    if (run->exit_code == 3) return MakeError("the PDF does not allow copying its text");
    return MakeError("no selectable text in the PDF (it may be scanned images)");
  }
  return text;
}

Result<std::string> WordText(ZipReader& zip) {
  const Result<std::string> xml = zip.Read("word/document.xml");
  if (!xml.ok()) return MakeError(xml.error());
  return XmlToText(*xml);
}

Result<std::string> PresentationText(ZipReader& zip) {
  std::string text;
  for (size_t n = 1; n <= kMaxSlides; ++n) {
    std::string name = "ppt/slides/slide";
    name.append(std::to_string(n)).append(".xml");
    if (zip.Find(name) == nullptr) break;
    const Result<std::string> xml = zip.Read(name);
    if (!xml.ok()) return MakeError(xml.error());
    text += XmlToText(*xml) + "\r\n";
  }
  if (Trim(text).empty()) return MakeError("no text found in the presentation");
  return text;
}

// Text that is not UTF-8: in the charset it declares (a saved page, an XML
// file), else in the system's code page (a Japanese user's Shift_JIS notes),
// else Windows-1252.
std::string LegacyTextToUtf8(std::string_view bytes) {
  if (const std::string declared = DeclaredCharset(bytes); !declared.empty()) return CharsetToUtf8(bytes, declared);
  if (const std::optional<CodePage> system = SystemCodePage()) {
    Result<std::string> text = CodePageToUtf8(bytes, *system);
    if (text.ok()) return std::move(*text);
  }
  return Cp1252ToUtf8(bytes);
}

}  // namespace

ZipLimits DocumentZipLimits() {
  ZipLimits limits;
  limits.max_entries = 20'000;
  limits.max_read_bytes = 64u << 20;  // far past any document part a person writes
  limits.max_central_directory = 8u << 20;
  return limits;
}

std::string PdfToolPath() {
  const std::string beside = JoinPath(JoinPath(ProgramFolder(), "win32"), "pdftotext.exe");
  return FileExists(beside) ? beside : "pdftotext";
}

Result<std::string> ReadTextFile(const std::string& path, size_t max_bytes) {
  if (!FileExists(path)) return MakeError("file not found");
  // Enough for the limit even when every character takes four bytes or UTF-16 doubles it.
  Result<std::string> read = ReadHead(path, static_cast<uint64_t>(max_bytes) * 4 + kBinaryProbe);
  if (!read.ok()) return MakeError(read.error());
  std::string bytes;
  bytes.swap(*read);
  if (bytes.starts_with("%PDF")) return MakeError("this is a PDF (binary) and cannot be read as plain text");
  if (bytes.starts_with("PK")) {
    return MakeError("this looks like a Word/Excel/zip file (binary) and cannot be read as plain text");
  }
  std::string text;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    text = Utf16ToUtf8(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
  } else {
    if (bytes.substr(0, kBinaryProbe).find('\0') != std::string::npos) {
      return MakeError("this is a binary file and cannot be read as plain text");
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    // A character cut by the read bound at the end is not a sign of another code page.
    const bool utf8 = IsValidUtf8(std::string_view(bytes).substr(0, CompleteUtf8Length(bytes)));
    text = utf8 ? std::move(bytes) : LegacyTextToUtf8(bytes);
  }
  return TruncateUtf8(text, max_bytes, kTruncated);
}

Result<std::string> ReadZipEntry(const std::string& zip_path, std::string_view name) {
  Result<ZipReader> zip = ZipReader::OpenFile(zip_path, DocumentZipLimits());
  if (!zip.ok()) return MakeError(zip.error());
  if (zip->Find(name) == nullptr) {
    std::string reason = "entry \"";
    reason.append(name).append("\" not found in archive");
    return MakeError(reason);
  }
  return zip->Read(name);
}

Result<std::string> ReadDocument(const std::string& path) {
  if (!FileExists(path)) return MakeError("file not found");
  const std::string extension = Extension(path);
  Result<std::string> text = MakeError("unsupported document type");
  if (extension == ".pdf") {
    text = PdfText(path);
  } else if (extension == ".docx" || extension == ".xlsx" || extension == ".pptx") {
    Result<ZipReader> zip = ZipReader::OpenFile(path, DocumentZipLimits());
    if (!zip.ok()) return MakeError(zip.error());
    if (extension == ".docx") {
      text = WordText(*zip);
    } else if (extension == ".xlsx") {
      text = SpreadsheetText(*zip);
    } else {
      text = PresentationText(*zip);
    }
  }
  if (!text.ok()) return text;
  return TruncateUtf8(*text, kDocumentTextLimit, kTruncated);
}

Result<std::string> Base64OfFile(const std::string& path) {
  const std::u8string name(path.begin(), path.end());
  std::ifstream file(std::filesystem::path(name), std::ios::binary);
  if (!file) return MakeError("Could not open " + path);
  return Base64OfStream(file);
}
