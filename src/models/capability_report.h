// What this machine can do with the local models, in plain sentences: the
// capability report shown before a download, the notices about a machine
// below the minimum or a brain partly on the processor, and the hardware
// facts of the usage statistics. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "models/model_choice.h"

// NVIDIA's page where a free key is made, named in the notices.
inline constexpr const char* kNvidiaKeyPage = "https://build.nvidia.com/";

enum CapBand : int32_t { kBandGood = 0, kBandSlow = 1, kBandNo = 2 };

struct CapRow {
  std::string Name;
  int32_t Band = kBandGood;
  std::string Note;  // may be empty
};
using TCapReport = std::vector<CapRow>;

// The rows in their fixed order. providerLabel names who runs an online
// brain (empty: "the model you chose").
TCapReport BuildCapReport(const Json* catalogue, bool brainIsLocal, std::string_view providerLabel,
                          const FitContext& fit);

// "good", "slow" or "no".
const char* BandName(int32_t band);
// The page's rows: [{"name", "band", "note"}, ...].
Json MachineReportRows(const TCapReport& report);
// The row of the brain ("Thinking ...") is not possible.
bool BrainImpossible(const TCapReport& report);
// At least one row is worse than good: the report is worth showing.
bool HasNonGoodRow(const TCapReport& report);

// The notice for a local brain when even the least demanding entry does not
// fit; empty when one fits.
std::string BelowMinimumNotice(const Json* catalogue, const FitContext& fit);

// The notice for the first task on a brain partly or wholly on the processor,
// from the server's offload text "N/M" (layers on the card / all layers);
// empty when nothing needs saying.
std::string SlowBrainNotice(std::string_view offloadText, const MachineMeasures& machine);

// The session facts of the statistics: the machine, the models per role and
// the capability report.
Json HardwareFacts(const Json& settings, const Json* catalogue, const FitContext& fit);
