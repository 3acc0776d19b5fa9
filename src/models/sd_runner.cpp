/*
 * Runs the diffusion command-line generator and reads what it prints. ListDevices runs the program
 * once with "--list-devices" and ParseDeviceList turns the tab-separated rows into TSDDevices. The
 * result sits in one mutex-guarded, process-wide cache, so PickDevice, HasBackend and
 * HasNvidiaDevice reuse a single run until ForgetDevices clears it. RunGenerator checks that the
 * program and input files exist and asks the hooks to free graphics memory. It then runs the
 * command from GeneratorArguments, restarts any stopped servers, and judges success from the exit
 * result, the log text and whether the image file appeared.
 */
#include "models/sd_runner.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "models/llama_server.h"
#include "models/tools_dir.h"
#include "tools/command_runner.h"

namespace {

constexpr int kListDevicesMs = 60'000;
// Added to the model's size when asking for graphics memory: a 3,000 MB model asks for 5,048 MB.
constexpr int64_t kJobHeadroomMB = 2048;

// generator records which program produced devices, so asking about a different program path
// misses the cache.
struct DeviceCache {
  std::mutex lock;
  std::string generator;
  TSDDevices devices;
};

// A function-local static: the language builds it once, on first call, even when several threads
// arrive together.
DeviceCache& Cache() {
  static DeviceCache cache;
  return cache;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string GeneratorOrDefault(const std::string& generator) { return generator.empty() ? GeneratorPath() : generator; }

}  // namespace

std::string GeneratorPath() { return JoinPath(JoinPath(ToolsDir(), "sd"), "sd-cli.exe"); }

TSDDevices ParseDeviceList(std::string_view output) {
  const std::vector<std::string_view> lines = SplitLineViews(output);
  // The Vulkan backend announces its devices in order, saying which share the
  // main memory; the table below names them only by index.
  std::vector<bool> vulkanUnified;
  // Only per-device announcements contain both markers; the "Found 2 Vulkan devices:" header has
  // no " = ", so position i in vulkanUnified matches device index i.
  for (std::string_view line : lines) {
    if (Contains(line, "ggml_vulkan:") && Contains(line, " = ")) vulkanUnified.push_back(Contains(line, "uma: 1"));
  }
  TSDDevices devices;
  for (std::string_view line : lines) {
    const size_t tab = line.find('\t');
    // Announcements and headings such as "Available devices:" have no tab and are skipped.
    if (tab == std::string_view::npos) continue;
    TSDDevice device;
    device.Name = Trim(line.substr(0, tab));
    device.Description = Trim(line.substr(tab + 1));
    // An empty name, or one holding a space, is prose that happens to contain a tab.
    if (device.Name.empty() || device.Name.find(' ') != std::string::npos) continue;
    device.IsCPU = EqualsIgnoreCase(device.Name, "CPU");
    if (!device.IsCPU && StartsWithIgnoreCase(device.Name, "Vulkan")) {
      // The index follows the six letters of "Vulkan": "Vulkan1" looks up the second announcement.
      const std::string digits = device.Name.substr(6);
      char* end = nullptr;
      const long index = std::strtol(digits.c_str(), &end, 10);
      // strtol leaves end at the start when it reads no digit, so a name like "VulkanX" never
      // counts as integrated.
      const bool numbered = !digits.empty() && end != digits.c_str();
      device.Integrated = numbered && index >= 0 && static_cast<size_t>(index) < vulkanUnified.size() &&
                          vulkanUnified[static_cast<size_t>(index)];
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// Four passes in falling preference; the preferred prefix is tried only among discrete devices, so
// a preferred integrated device cannot win the first pass.
std::string PickDeviceFrom(const TSDDevices& devices, std::string_view preferred) {
  if (!preferred.empty()) {
    for (const TSDDevice& d : devices) {
      if (!d.IsCPU && !d.Integrated && StartsWithIgnoreCase(d.Name, preferred)) return d.Name;
    }
  }
  for (const TSDDevice& d : devices) {
    if (!d.IsCPU && !d.Integrated) return d.Name;
  }
  for (const TSDDevice& d : devices) {
    if (!d.IsCPU) return d.Name;
  }
  for (const TSDDevice& d : devices) {
    if (d.IsCPU) return d.Name;
  }
  return {};
}

bool HasBackendIn(const TSDDevices& devices, std::string_view prefix) {
  for (const TSDDevice& d : devices) {
    if (!d.IsCPU && StartsWithIgnoreCase(d.Name, prefix)) return true;
  }
  return false;
}

bool HasNvidiaDeviceIn(const TSDDevices& devices) {
  for (const TSDDevice& d : devices) {
    if (!d.IsCPU && FindIgnoreCase(d.Description, "nvidia") != std::string_view::npos) return true;
  }
  return false;
}

// The lookup and the store each hold the lock, but the listing runs outside it, so two callers
// that both miss may each run the program.
TSDDevices ListDevices(const std::string& generator) {
  const std::string program = GeneratorOrDefault(generator);
  DeviceCache& cache = Cache();
  {
    std::lock_guard<std::mutex> held(cache.lock);
    // An empty cached list is never returned, so an empty listing is retried on the next call.
    if (cache.generator == program && !cache.devices.empty()) return cache.devices;
  }
  if (!FileExists(program)) return {};
  const TCommandResult run = RunCapture({program, "--list-devices"}, kListDevicesMs);
  TSDDevices devices = ParseDeviceList(run.text);
  std::lock_guard<std::mutex> held(cache.lock);
  // Only a non-empty listing is stored; an empty one (a timeout, a crash) leaves the old cache in
  // place.
  if (!devices.empty()) {
    cache.generator = program;
    cache.devices = devices;
  }
  return devices;
}

std::string PickDevice(std::string_view preferred, const std::string& generator) {
  return PickDeviceFrom(ListDevices(generator), preferred);
}

bool HasBackend(std::string_view prefix, const std::string& generator) {
  return HasBackendIn(ListDevices(generator), prefix);
}

bool HasNvidiaDevice(const std::string& generator) { return HasNvidiaDeviceIn(ListDevices(generator)); }

void ForgetDevices() {
  DeviceCache& cache = Cache();
  std::lock_guard<std::mutex> held(cache.lock);
  cache.generator.clear();
  cache.devices.clear();
}

int32_t NeedMBFromLog(std::string_view log) {
  constexpr std::string_view kPhrase = "total params memory size = ";
  const size_t at = log.find(kPhrase);
  if (at == std::string_view::npos) return 0;
  // Scans only digits and points right after the phrase; "= MB" gives an empty number and so 0.
  size_t end = at + kPhrase.size();
  while (end < log.size() && ((log[end] >= '0' && log[end] <= '9') || log[end] == '.')) ++end;
  // Read with a point whatever the locale: whole part, then fraction.
  const std::string_view number = log.substr(at + kPhrase.size(), end - at - kPhrase.size());
  double value = 0;
  // scale 0 means still in the whole part; after the point each digit weighs a tenth of the last:
  // "10.5" gives 10, then 0.5, and rounds to 11.
  double scale = 0;
  for (const char c : number) {
    if (c == '.') {
      // A second point ends the number, so "1.2.3" reads as 1.2.
      if (scale != 0) break;
      scale = 1;
      continue;
    }
    if (scale == 0) {
      value = value * 10 + (c - '0');
    } else {
      scale /= 10;
      value += (c - '0') * scale;
    }
  }
  // Larger values would overflow int32_t, so they report 0 like a missing phrase.
  if (value > 2e9) return 0;
  return static_cast<int32_t>(std::lround(value));
}

std::vector<std::string> GeneratorArguments(const TSDRequest& request) {
  std::vector<std::string> args = {GeneratorOrDefault(request.generator),
                                   "--diffusion-model",
                                   request.modelPath,
                                   "--prompt-file",
                                   request.promptFile,
                                   "-o",
                                   request.outPath,
                                   "-W",
                                   std::to_string(request.width),
                                   "-H",
                                   std::to_string(request.height),
                                   "--steps",
                                   std::to_string(request.steps),
                                   "-s",
                                   std::to_string(request.seed),
                                   "--vae-tiling"};
  // The backend and then the user's extras come after all built-in options.
  if (!request.backend.empty()) args.insert(args.end(), {"--backend", request.backend});
  for (std::string& item : SplitExtraArgs(request.extraArgs)) args.push_back(std::move(item));
  return args;
}

TSDRun RunGenerator(const TSDRequest& request, const TSDHooks& hooks) {
  TSDRun run;
  // Set before the checks, so a run that fails early still names the requested file.
  run.Output = request.outPath;
  const std::string program = GeneratorOrDefault(request.generator);
  if (!FileExists(program)) {
    run.Error = "sd-cli.exe is not installed.";
    return run;
  }
  if (!FileExists(request.modelPath)) {
    run.Error = "model not found: " + request.modelPath;
    return run;
  }
  if (!FileExists(request.promptFile)) {
    run.Error = "prompt file not found: " + request.promptFile;
    return run;
  }

  int64_t modelMB = request.modelMB;
  if (modelMB < 1) {
    const Result<uint64_t> size = FileSize(request.modelPath);
    // Bytes shifted right by 20 give MiB; an unreadable size leaves 0, so only the headroom is
    // asked for.
    modelMB = size.ok() ? static_cast<int64_t>(*size >> 20) : 0;
  }
  // Without the hook nothing is freed and no restart follows.
  const bool serversStopped = hooks.freeVramForJob && hooks.freeVramForJob(modelMB + kJobHeadroomMB);

  const auto started = std::chrono::steady_clock::now();
  const TCommandResult result = RunCapture(GeneratorArguments(request), hooks.timeoutMs, hooks.stop, hooks.whileWaiting);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  run.Ok = result.ok;
  run.Log = result.text;
  run.Seconds = static_cast<double>(elapsed.count()) / 1000.0;
  run.NeedMB = NeedMBFromLog(run.Log);
  // Servers restart only when the hook reported stopping them, and before the log is judged.
  if (serversStopped && hooks.restartServers) hooks.restartServers();
  run.RanOnCpu = Contains(run.Log, "(RAM) on CPU");

  // A clean exit still fails when the log holds one of these error markers.
  if (run.Ok && (Contains(run.Log, "new_sd_ctx_t failed") || Contains(run.Log, "[ERROR") || Contains(run.Log, "[E] "))) {
    run.Ok = false;
    run.Error = "the generator rejected the model files";
  }
  // The file must also exist; an earlier, more specific error text is kept.
  if (run.Ok && !FileExists(request.outPath)) {
    run.Ok = false;
    if (run.Error.empty()) run.Error = "sd-cli finished but wrote no image.";
  }
  if (!run.Ok && run.Error.empty()) run.Error = "sd-cli failed to run.";
  return run;
}
