/*
 * Builds the capability report: one row per capability, each with a band (good, slow or no) and a
 * note, by comparing the machine's memory and graphics memory with the catalogue's requirements.
 * BuildCapReport always emits the thinking and voice-typing rows, then the hearing, pictures and
 * videos rows only when the catalogue gives that role a requirement. The page reads the report
 * through MachineReportRows, decisions use BrainImpossible and HasNonGoodRow, and the statistics
 * use HardwareFacts, which keeps only each row's band. BelowMinimumNotice and SlowBrainNotice turn
 * the same entry choice and the server's offload text into sentences.
 */
#include "models/capability_report.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/text.h"

namespace {

// BrainImpossible finds this row by its "Thinking" prefix, so a new name must keep that prefix.
constexpr const char* kThinkingRow = "Thinking (the agent itself)";
// The test repeats this text word for word as kBuiltIn, so a change here must be made there too.
constexpr const char* kBuiltInGraphics =
    "this PC has no graphics card of its own: it runs on the built-in graphics, which shares the main memory and is "
    "far slower than a graphics card";

// One decimal keeps a size such as 2.6 readable, where std::to_string would give "2.600000".
std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The checks run in a fixed order, and the first match wins. An online brain is good whatever the
// machine. A missing entry or one below the minimum is "no". Integrated graphics is "slow"
// whatever its memory. Only then is graphics memory compared with the entry's fullVRAM, and then
// with the 15.5 and 7.5 tiers. Example: 8192 MB is 8.0 GB. With the fixture's entry, 8.0 is below
// fullVRAM minus 0.5 and below 15.5, but not below 7.5, so the note says "much of the model".
CapRow ThinkingRow(const Json* catalogue, bool brainIsLocal, std::string_view providerLabel, const FitContext& fit) {
  if (!brainIsLocal) {
    // A label of only spaces trims to empty and falls back to the generic wording.
    std::string label = Trim(providerLabel);
    if (label.empty()) label = "the model you chose";
    return {kThinkingRow, kBandGood, "handled by " + label + ", not by this computer"};
  }
  const MachineMeasures& machine = fit.machine;
  const EntryChoice choice = ChooseEntry(catalogue, "brain", fit);
  // The 16 GB and 2 GB figures are fixed text, not read from the catalogue. Only the machine's own
  // numbers vary.
  if (!choice.entry || choice.fitQuality == kFitBelowMinimum) {
    return {kThinkingRow, kBandNo,
            "needs at least 16 GB of memory and a graphics card with at least 2 GB (this PC: " +
                std::to_string(machine.RamGB()) + " GB and " + std::to_string(machine.VramGB()) +
                " GB). Below that a single reply takes many minutes"};
  }
  if (machine.IsIntegratedGpu()) {
    return {kThinkingRow, kBandSlow,
            std::string(kBuiltInGraphics) +
                " -- it works, but VERY slowly: on one such PC the first step had not finished after 7 minutes"};
  }
  // The fraction is kept for the comparisons, while VramGB() gives the whole number shown in the
  // notes. The half-gigabyte slack in each threshold keeps a 16 GB or 8 GB card that reports a
  // little less in its own tier.
  const double vramGB = static_cast<double>(machine.VramMB()) / 1024.0;
  // An entry without fullVRAM reads as 0, so the threshold becomes -0.5 and any card counts as
  // good.
  if (vramGB >= (*choice.entry)["fullVRAM"].AsDouble(0) - 0.5) return {kThinkingRow, kBandGood, ""};
  const std::string memory = " (" + std::to_string(machine.VramGB()) + " GB of graphics memory)";
  if (vramGB >= 15.5) {
    return {kThinkingRow, kBandSlow,
            "part of the model runs on the processor -- it works, but each step takes about 20 to 30 seconds instead "
            "of about 10" + memory};
  }
  if (vramGB >= 7.5) {
    return {kThinkingRow, kBandSlow,
            "much of the model runs on the processor -- it works, but slowly: expect a minute or more for each step" +
                memory};
  }
  return {kThinkingRow, kBandSlow,
          "most of the model runs on the processor -- it works, but VERY slowly: on a laptop with a 4 GB card a simple "
          "reply took 5 to 7 minutes, and a task takes far longer" + memory};
}

// There is no row when the catalogue gives no audio size above 0. The card must hold the size
// rounded plus 1 GB. For example, 2.6 rounds to 3, so a 4 GB card is needed. When it is too small,
// main memory decides between "no" and a slow run on the processor.
std::optional<CapRow> HearingRow(const Json* catalogue, const FitContext& fit) {
  const SmallestModelSize smallest = SmallestModel(catalogue, "audio", fit.programBuild);
  if (smallest.sizeGB <= 0) return std::nullopt;
  const MachineMeasures& machine = fit.machine;
  const char* name = "Hearing music and sounds";
  const bool tooBig = machine.VramGB() < std::lround(smallest.sizeGB) + 1;
  if (tooBig) {
    if (machine.RamGB() < smallest.minRAM) {
      return CapRow{name, kBandNo,
                    "needs " + std::to_string(smallest.minRAM) + " GB of memory, this PC has " +
                        std::to_string(machine.RamGB())};
    }
    return CapRow{name, kBandSlow,
                  "the " + OneDecimal(smallest.sizeGB) +
                      " GB model would run on the processor -- it works, but a short clip takes minutes"};
  }
  // Integrated graphics is considered only after the size fits its reported memory.
  if (machine.IsIntegratedGpu()) return CapRow{name, kBandSlow, kBuiltInGraphics};
  return CapRow{name, kBandGood, ""};
}

// Unlike hearing, there is no processor fallback here: a card below the role's minimum gives "no".
// For example, with an image minimum of 6 and 0 GB, the note reads "needs a 6 GB graphics card,
// this PC offers 0 GB".
std::optional<CapRow> MakingRow(const Json* catalogue, const FitContext& fit, const char* role, const char* name) {
  const int64_t minVRAM = MinVramOf(catalogue, role, fit.programBuild);
  if (minVRAM <= 0) return std::nullopt;
  const MachineMeasures& machine = fit.machine;
  if (machine.VramGB() < minVRAM) {
    return CapRow{name, kBandNo,
                  "needs a " + std::to_string(minVRAM) + " GB graphics card, this PC offers " +
                      std::to_string(machine.VramGB()) + " GB"};
  }
  if (machine.IsIntegratedGpu()) return CapRow{name, kBandSlow, kBuiltInGraphics};
  return CapRow{name, kBandGood, ""};
}

// The role's "model" when it runs locally, else its provider. The audio role
// has no provider setting: its model always runs here.
std::string RoleSetup(const Json& settings, std::string_view role) {
  const Json& object = settings[role];
  if (role == "audio" || RoleIsLocal(settings, role)) return object["model"].AsString();
  return object["provider"].AsString();
}

// "12" of "12/29" as a number; -1 when it is not one.
long long LayerCount(std::string_view text) {
  const std::string trimmed = Trim(text);
  // Nine digits at most keeps the value below 10^9, so the loop cannot overflow. Empty, signed or
  // non-digit text such as "?" gives -1.
  if (trimmed.empty() || trimmed.size() > 9) return -1;
  long long value = 0;
  for (const char c : trimmed) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Voice typing is always good and has no check. Callers and tests rely on the row order.
TCapReport BuildCapReport(const Json* catalogue, bool brainIsLocal, std::string_view providerLabel,
                          const FitContext& fit) {
  TCapReport report;
  report.push_back(ThinkingRow(catalogue, brainIsLocal, providerLabel, fit));
  report.push_back({"Voice typing", kBandGood, ""});
  if (auto row = HearingRow(catalogue, fit)) report.push_back(std::move(*row));
  if (auto row = MakingRow(catalogue, fit, "image", "Making pictures")) report.push_back(std::move(*row));
  if (auto row = MakingRow(catalogue, fit, "video", "Making videos")) report.push_back(std::move(*row));
  return report;
}

// Any value other than good or slow, out-of-range ones included, reads as "no".
const char* BandName(int32_t band) {
  switch (band) {
    case kBandGood:
      return "good";
    case kBandSlow:
      return "slow";
    default:
      return "no";
  }
}

// Each row becomes an object with exactly three keys. An empty note stays an empty string rather
// than being left out.
Json MachineReportRows(const TCapReport& report) {
  Json rows = Json::MakeArray();
  for (const CapRow& row : report) {
    Json item = Json::MakeObject();
    item["name"] = row.Name;
    item["band"] = BandName(row.Band);
    item["note"] = row.Note;
    rows.Push(std::move(item));
  }
  return rows;
}

bool BrainImpossible(const TCapReport& report) {
  for (const CapRow& row : report) {
    // rfind with position 0 is a prefix test. The first thinking row decides, and a report without
    // one is not impossible.
    if (row.Name.rfind("Thinking", 0) == 0) return row.Band == kBandNo;
  }
  return false;
}

bool HasNonGoodRow(const TCapReport& report) {
  for (const CapRow& row : report) {
    if (row.Band != kBandGood) return true;
  }
  return false;
}

std::string BelowMinimumNotice(const Json* catalogue, const FitContext& fit) {
  // The choice is made again with the same inputs ThinkingRow uses, so this notice agrees with a
  // "no" thinking row caused by the minimum.
  if (ChooseEntry(catalogue, "brain", fit).fitQuality != kFitBelowMinimum) return {};
  return "This PC is below what the local models need — even the smallest does not fit its memory. It may answer "
         "very slowly, or not at all. An online model is the dependable choice here; it needs an API key, which you "
         "can paste in Settings. [[settings]]";
}

// The text is parsed as "N/M". For "12/29", onCard is 12 and all is 29, giving "Only 12 of the
// brain's 29 layers". Text without a slash gives all = -1. For an empty text, the prefix is "" and
// gives -1.
std::string SlowBrainNotice(std::string_view offloadText, const MachineMeasures& machine) {
  const size_t slash = offloadText.find('/');
  const long long onCard = LayerCount(offloadText.substr(0, slash));
  const long long all = slash == std::string_view::npos ? -1 : LayerCount(offloadText.substr(slash + 1));
  const std::string common =
      std::string(" The first step is the slowest — it can take a few minutes — and the next ones are quicker. The "
                  "percentage under the chat shows it is working.") +
      " For speed on any computer, you can use an online model instead: NVIDIA, with a free key from " +
      kNvidiaKeyPage + " (it sees your screen, so it is not private). [[nvidia]]";
  // The integrated-graphics check comes before the validity check, so "29/29" on built-in graphics
  // still gets a notice. "0/29" fails onCard > 0 and falls through to the processor wording.
  if (onCard > 0 && machine.IsIntegratedGpu()) {
    return "This computer has no graphics card of its own, so the brain runs on the built-in graphics and every step "
           "is slow." + common;
  }
  // Unparsable parts, a zero total, or all layers on the card (or more, as in "30/29") need no
  // notice.
  if (onCard < 0 || all < 1 || onCard >= all) return {};
  if (onCard == 0) {
    return "This computer's graphics card cannot hold any of the brain, so it runs on the processor and every step "
           "is slow." + common;
  }
  return "Only " + std::to_string(onCard) + " of the brain's " + std::to_string(all) +
         " layers fit on this computer's graphics card (" + std::to_string(machine.VramGB()) +
         " GB); the rest runs on the processor, so it is slow here." + common;
}

Json HardwareFacts(const Json& settings, const Json* catalogue, const FitContext& fit) {
  const MachineMeasures& machine = fit.machine;
  Json facts = Json::MakeObject();
  facts["ramGB"] = machine.RamGB();
  facts["vramGB"] = machine.VramGB();
  facts["gpu"] = machine.GpuName();
  facts["cpu"] = machine.Facts().cpuName;
  facts["windows"] = machine.Facts().windowsBuild;
  Json setup = Json::MakeObject();
  for (const char* role : {"brain", "audio", "transcribe", "embedder"}) setup[role] = RoleSetup(settings, role);
  setup["reasoning"] = settings["brain"]["reasoning"].AsString();
  facts["setup"] = std::move(setup);
  Json report = Json::MakeObject();
  // The provider label is only placeholder text, because the statistics keep each row's band keyed
  // by its name and drop the notes.
  for (const CapRow& row : BuildCapReport(catalogue, RoleIsLocal(settings, "brain"), "external", fit)) {
    report[row.Name] = BandName(row.Band);
  }
  facts["report"] = std::move(report);
  return facts;
}
