/*
 * Each tool command checks its arguments first and, on a bad command line, returns 2 with a
 * complaint on err before doing any work. It then calls one tool function and appends the text to
 * out or the reason to err. Nothing is printed here, so the caller decides where both strings go.
 */
#include "app/cli_tools.h"

#include <cstdlib>

#include "base/text.h"
#include "tools/calculator.h"
#include "tools/document_reader.h"
#include "tools/document_writer.h"
#include "tools/web_fetch.h"

const char* const kToolsUsage =
    "  calc TEXT  print what the calculator answers for TEXT (comma-separated expressions), on one line\n"
    "  read PATH  print the text of a local file (PDF, DOCX, XLSX, PPTX or plain text)\n"
    "  fetch [--engine-base URL] [--timeout-ms N] URL-OR-QUERY\n"
    "             print a web page's text, or the search results for a query (--engine-base sends\n"
    "             the searches to another server, for tests)\n"
    "  write OUT  write standard input to OUT as \"write_file\" would: .xlsx from comma-separated\n"
    "             text, .docx one paragraph a line, anything else as it is (not .pdf)\n";

namespace {

// Joins args[from..] with one space between, so words the shell split become one text again. For
// example {"fetch","a","b"} from 1 gives "a b"; a from at or past the end gives "".
std::string JoinArgs(const std::vector<std::string>& args, size_t from) {
  std::string joined;
  for (size_t i = from; i < args.size(); ++i) {
    if (!joined.empty()) joined += ' ';
    joined += args[i];
  }
  return joined;
}

// Lower-cases first, so "Report.DOCX" counts too; any other path, with or without an extension, is
// read as plain text.
bool IsDocument(const std::string& path) {
  const std::string lower = AsciiLower(path);
  for (const char* extension : {".pdf", ".docx", ".xlsx", ".pptx"}) {
    if (lower.ends_with(extension)) return true;
  }
  return false;
}

}  // namespace

// Only an empty list is refused. A single empty word still reaches the calculator, and
// per-expression complaints come back inside its answer, so the exit code stays 0.
int RunCalcCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.empty()) {
    err += "agent-cli calc: an expression is needed\n";
    return 2;
  }
  out += Calculate(JoinArgs(args, 0)) + "\n";
  return 0;
}

int RunReadCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() != 1) {
    err += "agent-cli read: one file path is needed\n";
    return 2;
  }
  const std::string& path = args[0];
  // Document formats go to ReadDocument; everything else is read as text, capped at
  // kTextFileLimit.
  const Result<std::string> text = IsDocument(path) ? ReadDocument(path) : ReadTextFile(path, kTextFileLimit);
  if (!text.ok()) {
    err += "Could not read \"" + path + "\" (" + text.error() + ")\n";
    return 1;
  }
  out += *text;
  if (!text->ends_with('\n')) out += '\n';
  return 0;
}

// Options are taken only before the first other word, and a flag needing a value that is the last
// word ends option parsing. So {"--timeout-ms"} alone is fetched as the query "--timeout-ms".
int RunFetchCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  WebFetchSettings settings;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--engine-base" && has_value) {
      // Only the three search addresses are copied, so a --timeout-ms given before this flag keeps
      // its value.
      const WebFetchSettings engines = SearchEnginesAt(args[++i]);
      settings.duckduckgo_html = engines.duckduckgo_html;
      settings.duckduckgo_lite = engines.duckduckgo_lite;
      settings.bing = engines.bing;
    } else if (args[i] == "--timeout-ms" && has_value) {
      // atoi gives 0 for text such as "abc", so that is refused; "10s" reads as 10 and is
      // accepted.
      settings.timeout_ms = std::atoi(args[++i].c_str());
      if (settings.timeout_ms <= 0) {
        err += "agent-cli fetch: --timeout-ms needs a positive number\n";
        return 2;
      }
    } else {
      break;
    }
  }
  // With {"--engine-base", B, "weather", "in", "Paris"}, i stops at 2 and the query is "weather in
  // Paris".
  const std::string input = JoinArgs(args, i);
  if (Trim(input).empty()) {
    err += "agent-cli fetch: a URL or a search query is needed\n";
    return 2;
  }
  const WebText result = FetchWebText(input, settings);
  // An error goes to err even when text came back, and the exit is then still 0. Exit 1 comes only
  // from no text plus an error; no text and no error prints nothing and exits 0.
  if (!result.error.empty()) err += result.error + "\n";
  if (result.text.empty()) return result.error.empty() ? 0 : 1;
  out += result.text;
  if (!result.text.ends_with('\n')) out += '\n';
  return 0;
}

int RunWriteCommand(const std::vector<std::string>& args, std::FILE* in, std::string& out, std::string& err) {
  if (args.size() != 1 || args[0].empty()) {
    err += "agent-cli write: one output path is needed\n";
    return 2;
  }
  const std::string& path = args[0];
  std::string text;
  // All of standard input is gathered in memory before any file is touched, so a failed read
  // writes nothing.
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  if (std::ferror(in)) {
    err += "agent-cli write: reading standard input failed\n";
    return 1;
  }
  // The writer is chosen from the path's extension, and its refusal comes back as this status.
  const Status written = WriteWithWriter(WriterForPath(path), path, text);
  if (!written.ok()) {
    err += "Could not write " + path + " (" + written.error() + ").\n";
    return 1;
  }
  out += "Saved the file " + path + ".\n";
  return 0;
}
