/*
 * Works out the measures the model choice uses from the raw MachineFacts the platform reports.
 * MachineMeasures keeps the facts and derives each figure from them on demand, falling back to
 * fixed values where a fact is unknown. Only the graphics budget is fixed when the object is
 * built. ThisMachine measures afresh on each call but keeps the first call's budget, and
 * DescribedMachine builds facts from plain sizes.
 */
#include "models/machine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "base/text.h"

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr uint64_t kMiB = 1024 * 1024;
// Below this much dedicated memory an adapter with shared memory is the
// processor's built-in graphics.
constexpr uint64_t kIntegratedBelowBytes = 512 * kMiB;
// Nine tenths of a MiB: the budget leaves room for the context and the
// system's own use of the card.
constexpr double kBudgetBytesPerMB = 943718.4;
// Floor on the budget: a card whose scaled memory comes out smaller still gets this much.
constexpr double kLeastBudgetBytes = 6.6e9;

}  // namespace

// The strict > keeps the earliest of equal adapters; an empty list leaves -1.
int MostDedicatedAdapter(const std::vector<GpuAdapter>& adapters) {
  int best = -1;
  for (size_t i = 0; i < adapters.size(); ++i) {
    if (best < 0 || adapters[i].dedicatedBytes > adapters[best].dedicatedBytes) best = static_cast<int>(i);
  }
  return best;
}

// Scales megabytes with a floor: 8192 MB gives about 7.73e9 bytes and is kept, while 4096 MB gives
// about 3.87e9 and is raised to 6.6e9.
double VramBudgetFor(int64_t vramMB) {
  const double budget = static_cast<double>(vramMB) * kBudgetBytesPerMB;
  return budget < kLeastBudgetBytes ? kLeastBudgetBytes : budget;
}

MachineMeasures::MachineMeasures(MachineFacts facts) : facts_(std::move(facts)) {
  vramBudget_ = VramBudgetFor(VramMB());
}

MachineMeasures::MachineMeasures(MachineFacts facts, double vramBudgetBytes)
    : facts_(std::move(facts)), vramBudget_(vramBudgetBytes) {}

uint64_t MachineMeasures::LargestDedicated() const {
  uint64_t largest = 0;
  for (const GpuAdapter& adapter : facts_.adapters) largest = std::max(largest, adapter.dedicatedBytes);
  return largest;
}

uint64_t MachineMeasures::LargestShared() const {
  uint64_t largest = 0;
  for (const GpuAdapter& adapter : facts_.adapters) largest = std::max(largest, adapter.sharedBytes);
  return largest;
}

int MachineMeasures::RamGB() const {
  if (facts_.totalRamBytes == 0) return 16;
  return static_cast<int>(std::lround(static_cast<double>(facts_.totalRamBytes) / kGiB));
}

double MachineMeasures::RamGBExact() const {
  if (facts_.totalRamBytes == 0) return 16.0;
  return static_cast<double>(facts_.totalRamBytes) / kGiB;
}

int MachineMeasures::FreeRamGB() const {
  if (facts_.availableRamBytes < 0) return -1;
  return static_cast<int>(std::lround(static_cast<double>(facts_.availableRamBytes) / kGiB));
}

// Each largest value is taken over all adapters separately, so a 12 GiB card beside a built-in
// adapter with much shared memory is not integrated.
bool MachineMeasures::IsIntegratedGpu() const {
  return LargestDedicated() < kIntegratedBelowBytes && LargestShared() != 0;
}

int64_t MachineMeasures::VramMB() const {
  // Half the shared memory counts: 16 GiB shared gives 8192 MB.
  if (IsIntegratedGpu()) return static_cast<int64_t>(LargestShared() / 2 / kMiB);
  return static_cast<int64_t>(LargestDedicated() / kMiB);
}

int MachineMeasures::VramGB() const {
  return static_cast<int>(std::lround(static_cast<double>(VramMB()) / 1024.0));
}

int64_t MachineMeasures::FreeVramMB() const {
  const int best = MostDedicatedAdapter(facts_.adapters);
  // Uses the adapter with the most dedicated memory, whose counter MeasureMachineFacts reads; 12
  // GiB with 2 GiB used gives 10240 MB.
  if (best < 0 || facts_.dedicatedUsageBytes < 0) return -1;
  const int64_t dedicated = static_cast<int64_t>(facts_.adapters[best].dedicatedBytes);
  return (dedicated - facts_.dedicatedUsageBytes) / static_cast<int64_t>(kMiB);
}

std::string MachineMeasures::GpuName() const {
  const GpuAdapter* best = nullptr;
  for (const GpuAdapter& adapter : facts_.adapters) {
    // The software renderer is skipped even when it is the only adapter, which then gives an empty
    // name.
    if (adapter.vendorId == kSoftwareRendererVendor) continue;
    if (!best || adapter.dedicatedBytes > best->dedicatedBytes) best = &adapter;
  }
  return best ? Trim(best->description) : std::string();
}

// Without integrated graphics, a vramGiB of zero or less adds no adapter, so VramMB reports 0.
MachineFacts DescribedMachine(double ramGiB, double vramGiB, bool integrated) {
  MachineFacts facts;
  facts.totalRamBytes = static_cast<uint64_t>(std::llround(ramGiB * kGiB));
  if (integrated) {
    // 128 MiB dedicated stays under the integrated threshold, and the shared size is doubled so
    // VramMB halves it back to vramGiB.
    facts.adapters.push_back({"Integrated graphics", 0, 128 * kMiB, static_cast<uint64_t>(std::llround(vramGiB * 2 * kGiB))});
  } else if (vramGiB > 0) {
    facts.adapters.push_back({"Graphics card", 0, static_cast<uint64_t>(std::llround(vramGiB * kGiB)), 0});
  }
  return facts;
}

MachineMeasures ThisMachine() {
  static std::once_flag once;
  static double budget = 0;
  MachineFacts facts = MeasureMachineFacts();
  // call_once fixes the budget from the run's first call; later calls measure fresh facts but
  // reuse that budget.
  std::call_once(once, [&] { budget = MachineMeasures(facts).VramBudget(); });
  return MachineMeasures(std::move(facts), budget);
}
