// The measures worked out from a machine's facts: integrated graphics counted
// by their shared memory, the graphics budget's floor, the adapter named, and
// the fallbacks when the system reports nothing.
#include "models/machine.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

}  // namespace

TEST(MachineMeasures, GraphicsMemoryAndItsKind) {
  // Each case gives adapters and the VramMB, integrated verdict and budget those facts must
  // produce.
  struct Case {
    const char* what;
    std::vector<GpuAdapter> adapters;
    int64_t vramMB;
    bool integrated;
    double budget;
  } cases[] = {
      {"no adapter", {}, 0, false, 6.6e9},
      {"256 MiB dedicated and 16 GiB shared is integrated graphics", {{"iGPU", 0x8086, 256 * kMiB, 16 * kGiB}}, 8192,
       true, 8192 * 943718.4},
      {"an 8 GiB card", {{"Card", 0x10de, 8 * kGiB, 16 * kGiB}}, 8192, false, 8192 * 943718.4},
      {"a 4 GiB card: the budget's floor", {{"Card", 0x10de, 4 * kGiB, 8 * kGiB}}, 4096, false, 6.6e9},
      {"the largest of each kind over all adapters",
       {{"Card", 0x10de, 12 * kGiB, 0}, {"iGPU", 0x8086, 128 * kMiB, 32 * kGiB}}, 12288, false, 12288 * 943718.4},
      {"512 MiB dedicated is a card", {{"Small card", 0x1002, 512 * kMiB, 8 * kGiB}}, 512, false, 6.6e9},
      {"small dedicated memory without shared memory", {{"Old", 0x1002, 256 * kMiB, 0}}, 256, false, 6.6e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineFacts facts;
    facts.adapters = c.adapters;
    // Built without a given budget, so VramBudget comes from VramBudgetFor of the case's VramMB.
    const MachineMeasures machine(facts);
    EXPECT_EQ(machine.VramMB(), c.vramMB);
    EXPECT_EQ(machine.IsIntegratedGpu(), c.integrated);
    // The expected budgets use the 943718.4 bytes-per-MB factor; the 4096, 512 and 256 MB cases
    // all fall to the 6.6e9 floor.
    EXPECT_DOUBLE_EQ(machine.VramBudget(), c.budget);
  }
}

TEST(MachineMeasures, MemoryAndNames) {
  MachineFacts facts;
  // 31.6 GiB rounds to 32 in RamGB while RamGBExact keeps 31.6; 9.4 GiB free rounds down to 9.
  facts.totalRamBytes = static_cast<uint64_t>(31.6 * kGiB);
  facts.availableRamBytes = static_cast<int64_t>(9.4 * kGiB);
  // The software renderer comes first, yet GpuName skips it, and the 12 GiB card at index 2 has
  // the most dedicated memory.
  facts.adapters = {{"Microsoft Basic Render Driver", kSoftwareRendererVendor, 0, 8 * kGiB, 0, 1},
                    {"  Radeon 780M  ", 0x1002, 512 * kMiB, 8 * kGiB, 0, 2},
                    {"GeForce RTX 4070", 0x10de, 12 * kGiB, 16 * kGiB, 0, 3}};
  facts.dedicatedUsageBytes = static_cast<int64_t>(2 * kGiB);
  const MachineMeasures machine(facts);
  EXPECT_EQ(machine.RamGB(), 32);
  EXPECT_NEAR(machine.RamGBExact(), 31.6, 1e-6);
  EXPECT_EQ(machine.FreeRamGB(), 9);
  EXPECT_EQ(machine.GpuName(), "GeForce RTX 4070");
  // 12 GiB dedicated minus 2 GiB used is 10240 MB.
  EXPECT_EQ(machine.FreeVramMB(), 10 * 1024);
  EXPECT_EQ(MostDedicatedAdapter(facts.adapters), 2);

  // The software renderer is never the graphics card's name, even alone.
  facts.adapters = {{"Microsoft Basic Render Driver", kSoftwareRendererVendor, 0, 8 * kGiB}};
  EXPECT_EQ(MachineMeasures(facts).GpuName(), "");
  // Now the renderer has more dedicated memory than the Radeon's 0, yet it is still skipped; the
  // Radeon's trailing space is trimmed.
  facts.adapters[0].dedicatedBytes = 64 * kMiB;
  facts.adapters.push_back({"Radeon 780M ", 0x1002, 0, 8 * kGiB});
  EXPECT_EQ(MachineMeasures(facts).GpuName(), "Radeon 780M");
}

TEST(MachineMeasures, NothingReportedGivesTheFallbacks) {
  // Braces keep this a variable rather than a function declaration; with empty facts every
  // fallback shows: 16 GB of memory, -1 for the free figures, no graphics.
  const MachineMeasures machine{MachineFacts{}};
  EXPECT_EQ(machine.RamGB(), 16);
  EXPECT_DOUBLE_EQ(machine.RamGBExact(), 16.0);
  EXPECT_EQ(machine.FreeRamGB(), -1);
  EXPECT_EQ(machine.VramMB(), 0);
  EXPECT_FALSE(machine.IsIntegratedGpu());
  EXPECT_EQ(machine.FreeVramMB(), -1);
  EXPECT_EQ(machine.GpuName(), "");
  // An adapter without a counter has no free-memory figure either.
  MachineFacts card;
  // dedicatedUsageBytes stays -1, so FreeVramMB reports -1 despite the adapter.
  card.adapters = {{"Card", 0x10de, 8 * kGiB, 0}};
  EXPECT_EQ(MachineMeasures(card).FreeVramMB(), -1);
}

TEST(MachineMeasures, DescribedMachinesAndThisOne) {
  // DescribedMachine sets 16 GiB shared, and half of that gives 8192 MB.
  const MachineMeasures igpu(DescribedMachine(32, 8, true));
  EXPECT_TRUE(igpu.IsIntegratedGpu());
  EXPECT_EQ(igpu.VramMB(), 8192);
  EXPECT_EQ(igpu.RamGB(), 32);
  const MachineMeasures card(DescribedMachine(16, 8, false));
  EXPECT_FALSE(card.IsIntegratedGpu());
  // 8 GiB dedicated is 8192 MB, which VramGB turns back into 8.
  EXPECT_EQ(card.VramGB(), 8);
  // No graphics memory and no integrated graphics adds no adapter.
  EXPECT_EQ(MachineMeasures(DescribedMachine(8, 0, false)).VramMB(), 0);

  // The real machine: memory is known, and the budget stays that of the first
  // measurement however the free figures move.
  const MachineMeasures first = ThisMachine();
  // This runs the platform's own measurement, so it depends on the system reporting its memory.
  EXPECT_GT(first.Facts().totalRamBytes, 0u);
  EXPECT_GE(first.VramBudget(), 6.6e9);
  // A second call reuses the budget fixed at the run's first call.
  EXPECT_DOUBLE_EQ(ThisMachine().VramBudget(), first.VramBudget());
}
