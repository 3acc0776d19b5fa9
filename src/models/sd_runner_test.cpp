/*
 * Tests the generator wrapper's pure parts with fixed text, without running any program. It covers
 * device parsing from a captured listing, the device choice and backend checks over a case table,
 * the memory figure read from log lines, and the command line built for a request, joined by
 * BuildWindowsCommandLine so it compares as one string.
 */
#include "models/sd_runner.h"

#include <gtest/gtest.h>

#include "base/process.h"

namespace {

// What the generator prints for --list-devices on a laptop with a discrete
// and an integrated card, after the Vulkan backend's own announcement.
const char* const kLaptop =
    "ggml_vulkan: Found 2 Vulkan devices:\n"
    "ggml_vulkan: 0 = NVIDIA GeForce RTX 4060 Laptop GPU (NVIDIA) | uma: 0 | fp16: 1 | warp size: 32\n"
    "ggml_vulkan: 1 = AMD Radeon(TM) Graphics (AMD proprietary driver) | uma: 1 | fp16: 1 | warp size: 64\n"
    "Available devices:\n"
    "  Vulkan0\tNVIDIA GeForce RTX 4060 Laptop GPU\n"
    "  Vulkan1\tAMD Radeon(TM) Graphics\n"
    "  CPU\tAMD Ryzen 7 7840HS\n";

}  // namespace

// Only the second announcement says "uma: 1", so Vulkan1 is integrated although the device rows
// alone do not show it.
TEST(SdDevices, ListReadsNamesAndUnifiedMemory) {
  const TSDDevices devices = ParseDeviceList(kLaptop);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].Name, "Vulkan0");
  EXPECT_EQ(devices[0].Description, "NVIDIA GeForce RTX 4060 Laptop GPU");
  EXPECT_FALSE(devices[0].Integrated);
  EXPECT_TRUE(devices[1].Integrated);
  EXPECT_TRUE(devices[2].IsCPU);
  // A tab line whose name holds a space is prose, not a device.
  EXPECT_TRUE(ParseDeviceList("Some header\twith a tab\n\tno name\n").empty());
}

// Each case goes through parsing, the pick with its preferred prefix, and both checks.
TEST(SdDevices, ChoiceTable) {
  const char* const cpuOnly = "CPU\tIntel Core i5\n";
  const char* const integratedOnly =
      "ggml_vulkan: 0 = Intel(R) Iris(R) Xe Graphics | uma: 1\nVulkan0\tIntel Iris Xe\ncpu\tIntel Core i7\n";
  // Both cards are discrete: with "cuda" the case-blind prefix picks CUDA0, with no preference the
  // first listed, Vulkan0.
  const char* const cudaAndVulkan =
      "ggml_vulkan: 0 = NVIDIA GeForce RTX 3060 | uma: 0\nVulkan0\tNVIDIA GeForce RTX 3060\nCUDA0\tNVIDIA GeForce "
      "RTX 3060\nCPU\tx\n";
  // Vulkan3 has no fourth announcement, so it stays discrete and is picked.
  const char* const vulkanIndexBeyondList = "ggml_vulkan: 0 = Discrete | uma: 0\nVulkan3\tOther\n";
  struct Case {
    const char* name;
    const char* list;
    const char* preferred;
    const char* picked;
    bool hasCuda;
    bool hasNvidia;
  } cases[] = {
      {"discrete before integrated", kLaptop, "CUDA", "Vulkan0", false, true},
      {"only the processor", cpuOnly, "CUDA", "CPU", false, false},
      {"an integrated card before the processor", integratedOnly, "CUDA", "Vulkan0", false, false},
      {"the preferred backend among discrete ones", cudaAndVulkan, "cuda", "CUDA0", true, true},
      {"no preference: the first discrete one", cudaAndVulkan, "", "Vulkan0", true, true},
      {"an index the announcement does not cover is not integrated", vulkanIndexBeyondList, "CUDA", "Vulkan3", false,
       false},
      {"nothing listed", "", "CUDA", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSDDevices devices = ParseDeviceList(c.list);
    EXPECT_EQ(PickDeviceFrom(devices, c.preferred), c.picked);
    EXPECT_EQ(HasBackendIn(devices, "CUDA"), c.hasCuda);
    EXPECT_EQ(HasNvidiaDeviceIn(devices), c.hasNvidia);
  }
}

// 2784.45 rounds to 2784; 10.5 rounds away from zero to 11 through lround.
TEST(SdLog, NeedMBTable) {
  struct Case {
    const char* log;
    int32_t mb;
  } cases[] = {
      {"[INFO ] stable-diffusion.cpp:700 - total params memory size = 2784.45MB (VRAM 2784.45MB, RAM 0.00MB): "
       "text_encoders 1.2MB(VRAM)",
       2784},
      {"total params memory size = 10.5MB", 11},
      {"total params memory size = 12345MB", 12345},
      {"total params memory size = MB", 0},
      {"no such phrase here", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(NeedMBFromLog(c.log), c.mb);
  }
}

TEST(SdCommandLine, ArgumentsTable) {
  TSDRequest base;
  base.generator = "C:\\Program Files\\Q\\win64\\sd\\sd-cli.exe";
  base.modelPath = "C:\\My Models\\media\\diffusion\\z.gguf";
  base.promptFile = "C:\\Temp\\quavel_prompt.txt";
  base.outPath = "C:\\Users\\A\\Pictures\\Quavel\\2026-01-02_030405.png";
  base.width = 1024;
  base.height = 768;
  base.steps = 4;
  base.seed = 42;
  // The shared prefix of every case: paths with spaces come back quoted, the others bare.
  const std::string head =
      "\"C:\\Program Files\\Q\\win64\\sd\\sd-cli.exe\" --diffusion-model \"C:\\My Models\\media\\diffusion\\z.gguf\" "
      "--prompt-file C:\\Temp\\quavel_prompt.txt -o C:\\Users\\A\\Pictures\\Quavel\\2026-01-02_030405.png -W 1024 "
      "-H 768 --steps 4 -s 42 --vae-tiling";
  struct Case {
    const char* name;
    const char* backend;
    const char* extra;
    std::string expected;
  } cases[] = {
      {"no backend, no extras", "", "  ", head},
      {"a backend", "Vulkan0", "", head + " --backend Vulkan0"},
      {"extras with a quoted path keep it whole", "CUDA0",
       " --vae \"C:\\My Models\\media\\vae\\ae.safetensors\" --cfg-scale 1.0",
       head + " --backend CUDA0 --vae \"C:\\My Models\\media\\vae\\ae.safetensors\" --cfg-scale 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSDRequest request = base;
    request.backend = c.backend;
    request.extraArgs = c.extra;
    EXPECT_EQ(BuildWindowsCommandLine(GeneratorArguments(request)), c.expected);
  }
}
