// The machine's measures that decide which models fit: memory, graphics
// memory, integrated or dedicated graphics, and the names the statistics
// report. The platform half gathers raw facts (MeasureMachineFacts); the
// measures the choice uses are worked out from them here, so tests can hand
// in any machine. Any thread; measuring runs system calls that may take some
// milliseconds (graphics adapters, a performance counter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One graphics adapter as the graphics infrastructure lists it.
struct GpuAdapter {
  std::string description;
  uint32_t vendorId = 0;
  uint64_t dedicatedBytes = 0;  // dedicated video memory
  uint64_t sharedBytes = 0;     // shared system memory
  uint32_t luidHigh = 0;        // locally unique identifier, for the counter
  uint32_t luidLow = 0;
};

// What the system reported, unprocessed; a value it could not report keeps
// its "unknown" default.
struct MachineFacts {
  uint64_t totalRamBytes = 0;      // 0: unknown
  int64_t availableRamBytes = -1;  // -1: unknown
  std::vector<GpuAdapter> adapters;
  // The counter "Dedicated Usage" of the adapter with the most dedicated
  // memory, in bytes; -1 when there is no adapter or no counter.
  int64_t dedicatedUsageBytes = -1;
  std::string cpuName;       // trimmed
  std::string windowsBuild;  // "CurrentBuild DisplayVersion", trimmed
};

// The system's software renderer, which is no graphics card.
inline constexpr uint32_t kSoftwareRendererVendor = 0x1414;

// Index of the adapter with the most dedicated memory (the first of equals),
// or -1 when there is none.
int MostDedicatedAdapter(const std::vector<GpuAdapter>& adapters);

// The measures the model choice works with, over one set of facts.
class MachineMeasures {
 public:
  MachineMeasures() = default;
  // The graphics budget follows from the facts.
  explicit MachineMeasures(MachineFacts facts);
  // The graphics budget is given: the real machine keeps the one of its first
  // measurement for the whole run.
  MachineMeasures(MachineFacts facts, double vramBudgetBytes);

  int RamGB() const;          // rounded; 16 when unknown
  double RamGBExact() const;  // 16.0 when unknown
  int FreeRamGB() const;      // rounded; -1 when unknown
  int64_t VramMB() const;     // dedicated, or half the shared memory of integrated graphics
  bool IsIntegratedGpu() const;
  int64_t FreeVramMB() const;  // -1 when unknown
  std::string GpuName() const;
  // Graphics memory a model may fill: nine tenths of it, at least 6.6 GB.
  double VramBudget() const { return vramBudget_; }
  // VramMB / 1024 rounded to the nearest integer.
  int VramGB() const;

  const MachineFacts& Facts() const { return facts_; }

 private:
  uint64_t LargestDedicated() const;
  uint64_t LargestShared() const;

  MachineFacts facts_;
  double vramBudget_ = 0;
};

double VramBudgetFor(int64_t vramMB);

// A machine described by its sizes (the command line's --ram/--vram/--igpu,
// and tests): integrated graphics get half their shared memory counted, so
// the shared size is twice vramGiB.
MachineFacts DescribedMachine(double ramGiB, double vramGiB, bool integrated);

// Platform: the facts of this machine now (never fails; unknown values keep
// their defaults).
MachineFacts MeasureMachineFacts();

// This machine measured now, with the graphics budget of the first call in
// this run.
MachineMeasures ThisMachine();
