#include "app/cli_rag.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "app/knowledge_connect.h"
#include "base/files.h"
#include "base/text.h"
#include "knowledge/rag_index.h"

const char* const kRagUsage =
    "  rag add --index FILE --embedder URL [--model NAME] TEXTFILE...\n"
    "             embed every non-empty line of the text files into the index file\n"
    "  rag search --index FILE --embedder URL [--model NAME] [--top N] QUERY\n"
    "             print the best hits, one a line: score, a tab, the text\n";

namespace {

// The space the command line's texts live in.
constexpr const char* kSpace = "text";

struct TRagArgs {
  std::string index, embedder, model = kDefaultEmbedderModel;
  int top = 5;
  std::vector<std::string> rest;
};

bool ParseArgs(const std::vector<std::string>& args, TRagArgs& parsed, std::string& err) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool option = a == "--index" || a == "--embedder" || a == "--model" || a == "--top";
    if (!option) {
      parsed.rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) {
      err += "agent-cli rag: " + a + " needs a value\n";
      return false;
    }
    const std::string& value = args[++i];
    if (a == "--index") parsed.index = value;
    if (a == "--embedder") parsed.embedder = value;
    if (a == "--model") parsed.model = value;
    if (a == "--top") {
      char* end = nullptr;
      const long top = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || top <= 0 || top > 100000) {
        err += "agent-cli rag: --top needs a positive number\n";
        return false;
      }
      parsed.top = static_cast<int>(top);
    }
  }
  if (parsed.index.empty() || parsed.embedder.empty()) {
    err += "agent-cli rag: --index and --embedder are required\n";
    return false;
  }
  return true;
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

int RunRagCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  TRagArgs parsed;
  if (args.empty() || (args[0] != "add" && args[0] != "search")) {
    err += "agent-cli rag: add or search?\n";
    return 2;
  }
  if (!ParseArgs(args, parsed, err)) return 2;
  TRagIndex index;
  index.Create(parsed.embedder, parsed.model, parsed.index);
  if (!index.LoadProblem().empty()) err += "agent-cli rag: " + index.LoadProblem() + "\n";

  if (args[0] == "search") {
    if (parsed.rest.size() != 1) {
      err += "agent-cli rag search: one QUERY\n";
      return 2;
    }
    const TRagHits hits = index.Search(kSpace, parsed.rest[0], parsed.top);
    if (index.LastSearchFailed()) {
      err += "agent-cli rag search: the embedder at " + parsed.embedder + " did not answer\n";
      return 1;
    }
    for (const TRagHit& hit : hits) {
      char score[32];
      std::snprintf(score, sizeof score, "%.4f", hit.score);
      out += std::string(score) + "\t" + hit.text + "\n";
    }
    return 0;
  }

  if (parsed.rest.empty()) {
    err += "agent-cli rag add: no TEXTFILE\n";
    return 2;
  }
  std::vector<std::string> texts;
  for (const TRagItem& item : index.Items(kSpace)) texts.push_back(item.text);
  for (const std::string& path : parsed.rest) {
    auto bytes = ReadFileBytes(path);
    if (!bytes) {
      err += "agent-cli rag add: " + bytes.error() + "\n";
      return 1;
    }
    for (std::string& line : NonEmptyLines(*bytes)) {
      if (std::find(texts.begin(), texts.end(), line) == texts.end()) texts.push_back(std::move(line));
    }
  }
  const auto indexed = index.IndexSpace(kSpace, texts);
  if (Status saved = index.SaveIfChanged(); !saved) {
    err += "agent-cli rag add: " + saved.error() + "\n";
    return 1;
  }
  out += "indexed " + std::to_string(index.Count(kSpace)) + " line(s), " + std::to_string(indexed.embedded) +
         " newly embedded\n";
  if (!indexed.success) {
    err += "agent-cli rag add: the embedder at " + parsed.embedder + " failed for some lines; they are not indexed\n";
    return 1;
  }
  return 0;
}
