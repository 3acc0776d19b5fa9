// The real measurements on the Windows side (the test bed runs them under
// Wine): they run through without failing and report plausible facts. What
// was measured is printed, so a run shows what this system reports.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "models/machine.h"

TEST(MachineWin, MeasuresThisMachine) {
  const MachineFacts facts = MeasureMachineFacts();
  EXPECT_GT(facts.totalRamBytes, uint64_t{256} << 20);
  EXPECT_GE(facts.availableRamBytes, 0);
  EXPECT_LE(static_cast<uint64_t>(facts.availableRamBytes), facts.totalRamBytes);
  for (const GpuAdapter& adapter : facts.adapters) {
    EXPECT_TRUE(IsValidUtf8(adapter.description));
    EXPECT_EQ(adapter.description, Trim(adapter.description));
  }
  EXPECT_TRUE(IsValidUtf8(facts.cpuName));
  // The build number comes first: "19045 22H2", or the number alone.
  ASSERT_FALSE(facts.windowsBuild.empty());
  EXPECT_TRUE(facts.windowsBuild[0] >= '0' && facts.windowsBuild[0] <= '9') << facts.windowsBuild;

  const MachineMeasures machine = ThisMachine();
  std::printf("memory %.2f GiB (%d GB), free %d GB\n", machine.RamGBExact(), machine.RamGB(), machine.FreeRamGB());
  for (const GpuAdapter& adapter : facts.adapters) {
    std::printf("adapter \"%s\" vendor 0x%04x dedicated %llu MiB shared %llu MiB luid 0x%08x_0x%08x\n",
                adapter.description.c_str(), adapter.vendorId,
                static_cast<unsigned long long>(adapter.dedicatedBytes >> 20),
                static_cast<unsigned long long>(adapter.sharedBytes >> 20), adapter.luidHigh, adapter.luidLow);
  }
  std::printf("VramMB %lld integrated %d FreeVramMB %lld GpuName \"%s\" budget %.0f\n",
              static_cast<long long>(machine.VramMB()), machine.IsIntegratedGpu() ? 1 : 0,
              static_cast<long long>(machine.FreeVramMB()), machine.GpuName().c_str(), machine.VramBudget());
  std::printf("cpu \"%s\" windows \"%s\"\n", facts.cpuName.c_str(), facts.windowsBuild.c_str());
}
