#include "app/cli_download.h"

#include "base/json.h"
#include "base/main_thread.h"
#include "base/text.h"
#include "models/download_texts.h"
#include "models/model_downloader.h"

const char* const kDownloadUsage =
    "  download URL --to FILE [--sha256 HEX] [--unzip-to DIR]\n"
    "             fetch one file (resuming FILE.part), print progress and the result as JSON lines\n";

namespace {

void WriteLine(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);  // a script watching the pipe sees each row as it comes
}

}  // namespace

int RunDownloadCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  TDLJob job;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--to" && has_value) {
      job.Dest = args[++i];
    } else if (arg == "--sha256" && has_value) {
      job.Sha256 = AsciiLower(Trim(args[++i]));
    } else if (arg == "--unzip-to" && has_value) {
      job.UnzipTo = args[++i];
    } else if (job.URL.empty() && !arg.starts_with("--")) {
      job.URL = arg;
    } else {
      std::fprintf(err, "agent-cli download: unexpected argument \"%s\"\nusage:\n%s", arg.c_str(), kDownloadUsage);
      return 2;
    }
  }
  if (job.URL.empty() || job.Dest.empty()) {
    std::fprintf(err, "agent-cli download: a URL and --to FILE are needed\nusage:\n%s", kDownloadUsage);
    return 2;
  }
  job.Name = job.Dest.substr(job.Dest.find_last_of("/\\") + 1);

  // This thread plays the main thread: the engine's calls queue here and run
  // as it pumps.
  if (Status opened = InitMainThread(); !opened) {
    std::fprintf(err, "agent-cli download: %s\n", opened.error().c_str());
    return 1;
  }
  const DownloadOutcome outcome = RunDownloaderHere({job}, [out](std::string rows, int) { WriteLine(out, rows); });
  ShutdownMainThread();

  Json result = Json::MakeObject();
  result["ok"] = outcome.ok;
  if (outcome.ok) {
    result["file"] = job.UnzipTo.empty() ? job.Dest : job.UnzipTo;
  } else {
    result["error"] = outcome.error;
    result["category"] = DownloadErrorCategory(outcome.error);
  }
  WriteLine(out, result.Dump());
  return outcome.ok ? 0 : 1;
}
