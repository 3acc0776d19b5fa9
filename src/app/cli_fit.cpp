#include "app/cli_fit.h"

#include <cstdio>
#include <cstdlib>

#include "app/version.h"
#include "base/files.h"
#include "base/program_folder.h"
#include "models/capability_report.h"
#include "models/catalogue.h"

const char* const kFitUsage =
    "  fit [--ram GB] [--vram GB] [--igpu] [--catalogue FILE]\n"
    "             print the model each role gets and what runs well, on this machine or on one\n"
    "             with the given memory and graphics memory (--igpu: built-in graphics)\n";

namespace {

constexpr const char* kRoles[] = {"brain", "grounder", "audio", "transcribe", "embed", "image", "video"};

const char* QualityName(int quality) {
  switch (quality) {
    case kFitGood:
      return "good";
    case kFitMemoryOnly:
      return "fits memory only";
    default:
      return "below minimum";
  }
}

// A size in GB: a plain non-negative number.
bool ParseGB(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && value >= 0 && value < 1e6;
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

int RunFitCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  double ram = -1;
  double vram = -1;
  bool igpu = false;
  std::string cataloguePath = CataloguePath(ProgramFolder());
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--igpu") {
      igpu = true;
    } else if ((arg == "--ram" || arg == "--vram") && hasValue) {
      double& target = arg == "--ram" ? ram : vram;
      if (!ParseGB(args[++i], target)) {
        err = "agent-cli fit: " + arg + " needs a size in GB, not \"" + args[i] + "\"\n";
        return 2;
      }
    } else if (arg == "--catalogue" && hasValue) {
      cataloguePath = args[++i];
    } else {
      err = "agent-cli fit: unknown or incomplete argument \"" + arg + "\"\n";
      return 2;
    }
  }

  const Result<Json> catalogue = LoadCatalogue(cataloguePath);
  if (!catalogue.ok()) {
    err = "agent-cli fit: " + catalogue.error() + "\n";
    return 1;
  }
  FitContext fit{ThisMachine(), BuildNumberOf(kAgentVersion)};
  if (ram >= 0 || vram >= 0 || igpu) {
    if (ram < 0) ram = fit.machine.RamGBExact();
    // Windows lends built-in graphics half the memory, and half of that counts.
    if (vram < 0) vram = igpu ? ram / 4 : 0;
    fit.machine = MachineMeasures(DescribedMachine(ram, vram, igpu));
  }

  const MachineMeasures& machine = fit.machine;
  out += "machine: " + OneDecimal(machine.RamGBExact()) + " GB of memory, " +
         OneDecimal(static_cast<double>(machine.VramMB()) / 1024.0) + " GB of graphics memory" +
         (machine.IsIntegratedGpu() ? " (built-in graphics)" : "");
  if (!machine.GpuName().empty()) out += ", \"" + machine.GpuName() + "\"";
  out += "\n";
  for (const char* role : kRoles) {
    const EntryChoice choice = ChooseEntry(&*catalogue, role, fit);
    out += std::string(role) + ": ";
    out += choice.entry ? EntryName(*choice.entry) + " (" + QualityName(choice.fitQuality) + ")" : "(none)";
    out += "\n";
  }
  for (const CapRow& row : BuildCapReport(&*catalogue, true, "", fit)) {
    out += row.Name + ": " + BandName(row.Band) + (row.Note.empty() ? "" : " -- " + row.Note) + "\n";
  }
  const std::string notice = BelowMinimumNotice(&*catalogue, fit);
  if (!notice.empty()) out += "notice: " + notice + "\n";
  return 0;
}
