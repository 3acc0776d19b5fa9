// The media generator: one run of the diffusion command-line program for a
// picture or a video, the list of compute devices it offers (read once and
// cached) with the choice among them, and what its log says about the run.
// RunGenerator runs on the task thread; the device functions on any thread
// (the cache has a lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The result of one generator run.
struct TSDRun {
  bool Ok = false;
  std::string Output;   // the file asked for
  double Seconds = 0;   // run time
  int32_t NeedMB = 0;   // model memory the generator reported
  bool RanOnCpu = false;
  std::string Error;
  std::string Log;      // the generator's console output
};

struct TSDDevice {
  std::string Name;  // a backend name with a number ("Vulkan0", "CUDA0") or "CPU"
  std::string Description;
  bool Integrated = false;  // a Vulkan device with unified memory
  bool IsCPU = false;
};
using TSDDevices = std::vector<TSDDevice>;

// ToolsDir + "sd\sd-cli.exe".
std::string GeneratorPath();

// The devices in the output of "--list-devices".
TSDDevices ParseDeviceList(std::string_view output);
// The first device that is neither the CPU nor integrated and whose name
// begins with `preferred` (when given, without case); else the first neither
// CPU nor integrated; else the first that is not the CPU; else the first CPU;
// else "".
std::string PickDeviceFrom(const TSDDevices& devices, std::string_view preferred);
// A non-CPU device whose name begins with `prefix` (without case).
bool HasBackendIn(const TSDDevices& devices, std::string_view prefix);
// A non-CPU device whose description mentions NVIDIA.
bool HasNvidiaDeviceIn(const TSDDevices& devices);

// The generator's devices, read by running it with "--list-devices" (a minute
// at most) the first time a list comes back non-empty; empty without the
// program. `generator` defaults to GeneratorPath().
TSDDevices ListDevices(const std::string& generator = {});
std::string PickDevice(std::string_view preferred, const std::string& generator = {});
bool HasBackend(std::string_view prefix, const std::string& generator = {});
bool HasNvidiaDevice(const std::string& generator = {});
// Clears the cache (a new acceleration pack may add devices).
void ForgetDevices();

// The model memory in the log's "total params memory size = 2784.45MB",
// rounded; 0 when the phrase is missing.
int32_t NeedMBFromLog(std::string_view log);

// One request to the generator.
struct TSDRequest {
  std::string generator;  // empty: GeneratorPath()
  std::string modelPath;  // the diffusion model
  std::string promptFile;
  std::string outPath;
  std::string backend;    // a device name, or "" for the generator's own choice
  std::string extraArgs;  // further options; double quotes group a path with spaces
  int width = 0;
  int height = 0;
  int steps = 4;
  int64_t seed = 0;
  int64_t modelMB = 0;  // below 1: the model file's size
};

// What a run needs from the rest of the program.
struct TSDHooks {
  // Frees graphics memory for the job; true when the local servers were
  // stopped for it (they are restarted after the run).
  std::function<bool(int64_t neededMB)> freeVramForJob;
  std::function<void()> restartServers;
  const std::atomic<bool>* stop = nullptr;  // the task's stop
  std::function<void()> whileWaiting;
  int timeoutMs = 30 * 60 * 1000;
};

// The generator's arguments, its path first.
std::vector<std::string> GeneratorArguments(const TSDRequest& request);
TSDRun RunGenerator(const TSDRequest& request, const TSDHooks& hooks);
