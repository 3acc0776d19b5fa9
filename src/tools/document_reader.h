// Reading local files for the brain's "load" action: plain text files with a
// guard against binary content, and the text of PDF, Word, Excel and
// PowerPoint files. Runs on the task thread (any thread: no shared state).
// Errors are short reasons ("file not found") that the caller puts into its
// note; no text comes back together with an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/zip.h"

// Document texts are cut to this many bytes, with " ...(truncated)".
constexpr size_t kDocumentTextLimit = 16000;
// The "load" action's limit for plain text files.
constexpr size_t kTextFileLimit = 65536;

// A text file as UTF-8, cut to `max_bytes` with " ...(truncated)". A UTF-8
// byte-order mark is dropped, UTF-16 with a byte-order mark converted, and
// bytes that are not UTF-8 read as Windows-1252. PDFs, zip containers and
// files with a zero byte among their first 1000 bytes are refused.
Result<std::string> ReadTextFile(const std::string& path, size_t max_bytes);

// The text of a .pdf (through the PDF tool), .docx, .xlsx or .pptx file.
Result<std::string> ReadDocument(const std::string& path);

// One entry of a zip archive, read in memory. Archives are opened with bounds
// on the number and size of entries, so one built to fill memory is refused
// with the reason.
Result<std::string> ReadZipEntry(const std::string& zip_path, std::string_view name);

// The bounds documents are opened with.
ZipLimits DocumentZipLimits();

// The PDF tool: "pdftotext.exe" in the "win32" folder beside the program, or
// else "pdftotext" found through PATH.
std::string PdfToolPath();

// Standard Base64 of a whole file (pictures attached to model requests).
Result<std::string> Base64OfFile(const std::string& path);
