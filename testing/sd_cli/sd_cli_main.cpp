// sd-cli stand-in: takes the media generator's command line, checks its
// input files, and writes the output file and the generator's log lines from
// a scenario (see testing/README.md).
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/program_folder.h"
#include "base/text.h"
#include "model_server/program_args.h"
#include "screen/jpeg_codec.h"
#include "sd_cli/media_files.h"

namespace {

// The options the generator knows: true when one takes a value.
const std::map<std::string, bool>& KnownOptions() {
  // Each accepted option, short and long forms alike, maps to whether it consumes the next
  // argument. An argument missing from this table makes main fail with "unknown argument".
  static const std::map<std::string, bool> known = {
      {"-M", true},           {"--mode", true},          {"-m", true},
      {"--model", true},      {"--diffusion-model", true}, {"--high-noise-diffusion-model", true},
      {"--llm", true},        {"--t5xxl", true},         {"--clip_l", true},
      {"--clip_g", true},     {"--vae", true},           {"--audio-vae", true},
      {"--audio-encoder", true}, {"-p", true},           {"--prompt", true},
      {"--prompt-file", true}, {"-n", true},             {"--negative-prompt", true},
      {"-o", true},           {"--output", true},        {"-W", true},
      {"--width", true},      {"-H", true},              {"--height", true},
      {"--steps", true},      {"-s", true},              {"--seed", true},
      {"--backend", true},    {"-r", true},              {"--ref-image", true},
      {"-i", true},           {"--init-img", true},      {"--video-frames", true},
      {"--audio", true},      {"--extra-tiling-args", true}, {"--cfg-scale", true},
      {"--sampling-method", true}, {"--scheduler", true}, {"--flow-shift", true},
      {"--guidance", true},   {"--strength", true},      {"--fps", true},
      {"-t", true},           {"--threads", true},       {"--vae-tiling", false},
      {"--offload-to-cpu", false}, {"--temporal-tiling", false}, {"--increase-ref-index", false},
      {"--list-devices", false}, {"-v", false},          {"--verbose", false},
      {"--diffusion-fa", false}, {"--vae-on-cpu", false}, {"--clip-on-cpu", false},
  };
  return known;
}

// Short names as their long ones.
std::string LongName(const std::string& name) {
  // Lets main look options up by long name only: "-o out.png" is stored under "--output", and
  // names without an alias pass through unchanged.
  static const std::map<std::string, std::string> aliases = {
      {"-M", "--mode"},   {"-m", "--model"},   {"-p", "--prompt"},   {"-n", "--negative-prompt"},
      {"-o", "--output"}, {"-W", "--width"},   {"-H", "--height"},   {"-s", "--seed"},
      {"-r", "--ref-image"}, {"-i", "--init-img"}, {"-t", "--threads"}, {"-v", "--verbose"}};
  const auto found = aliases.find(name);
  return found == aliases.end() ? name : found->second;
}

// Each line is flushed at once, so a reader sees it even when the process then sleeps forever in
// the "hang" outcome and never exits normally.
void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Returns exit code 1 so callers can write return Fail(...) in one step.
int Fail(const std::string& text) {
  Line(text);
  return 1;
}

std::string DeviceListing() {
  // A devices.txt beside the program, read up to 1 MiB, replaces the listing; if it cannot be
  // read, a single CPU line is used.
  const Result<std::string> listed = ReadFileBytes(JoinPath(ProgramFolder(), "devices.txt"), 1 << 20);
  return listed.ok() ? *listed : std::string("CPU\tstand-in processor\n");
}

// Names of the devices in the listing (the text before a tab).
std::set<std::string> DeviceNames(const std::string& listing) {
  std::set<std::string> names;
  // Lines without a tab name no device; with the default listing, the only name is "CPU".
  for (std::string_view line : SplitLineViews(listing)) {
    const size_t tab = line.find('\t');
    if (tab != std::string_view::npos) names.insert(Trim(line.substr(0, tab)));
  }
  return names;
}

int Number(const std::multimap<std::string, std::string>& options, const std::string& name, int fallback) {
  const auto found = options.find(name);
  if (found == options.end()) return fallback;
  // std::stoi reads a leading number, so "512px" gives 512. Text with no leading number, or a
  // number out of range, throws and yields the fallback.
  try {
    return std::stoi(found->second);
  } catch (...) {
    return fallback;
  }
}

std::string Value(const std::multimap<std::string, std::string>& options, const std::string& name) {
  const auto found = options.find(name);
  // An option given with an empty value reads the same as an absent one.
  return found == options.end() ? std::string() : found->second;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  std::multimap<std::string, std::string> options;
  // Options may repeat, and the multimap keeps each occurrence, which is why --ref-image and
  // --init-img are read through equal_range later.
  for (size_t i = 0; i < args.size(); ++i) {
    const auto known = KnownOptions().find(args[i]);
    if (known == KnownOptions().end()) return Fail("error: unknown argument: " + args[i]);
    std::string value;
    if (known->second) {
      if (i + 1 >= args.size()) return Fail("error: the option \"" + args[i] + "\" needs a value");
      value = args[++i];
    }
    // After a value has been consumed, i points at the value, so the option's name is one argument
    // back.
    options.emplace(LongName(args[i - (known->second ? 1 : 0)]), value);
  }

  const std::string listing = DeviceListing();
  // Listing devices needs none of the required options and exits before they are checked.
  if (options.count("--list-devices")) {
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
  }

  // --diffusion-model wins over --model when both are given.
  std::string model = Value(options, "--diffusion-model");
  if (model.empty()) model = Value(options, "--model");
  const std::string promptFile = Value(options, "--prompt-file");
  const std::string output = Value(options, "--output");
  if (model.empty()) return Fail("error: the following arguments are required: model_path/diffusion_model");
  if (promptFile.empty() && Value(options, "--prompt").empty()) return Fail("error: the following arguments are required: prompt");
  if (output.empty()) return Fail("error: the following arguments are required: output");

  Json scenario = Json::MakeObject();
  // The scenario is read from "<model>.scenario.json". When it cannot be read, the empty object
  // leaves every field at its default, so outcome is "ok".
  if (Result<std::string> text = ReadFileBytes(model + ".scenario.json", 1 << 20); text.ok()) {
    Result<Json> parsed = Json::Parse(*text);
    if (!parsed.ok()) return Fail("error: scenario: " + parsed.error());
    scenario = std::move(*parsed);
  }
  // The arguments are recorded one per line before any file check, so a run that fails below still
  // leaves its command line behind.
  if (const std::string record = scenario["record"].AsString(); !record.empty()) {
    std::string lines;
    for (const std::string& arg : args) lines += arg + "\n";
    (void)WriteFileAtomic(record, lines);
  }

  Line("[INFO ] stable-diffusion.cpp:200  - loading diffusion model from '" + model + "'");
  // Only the main model's absence stops the run here; each optional part below is checked only
  // when it was given.
  if (!FileExists(model)) {
    Line("[ERROR] model.cpp:1000 - init model loader from file failed: '" + model + "'");
    Line("new_sd_ctx_t failed");
    return 1;
  }
  for (const char* part : {"--vae", "--llm", "--t5xxl", "--audio-vae", "--audio-encoder",
                                  "--high-noise-diffusion-model"}) {
    const std::string path = Value(options, part);
    if (!path.empty() && !FileExists(path)) {
      Line("[ERROR] model.cpp:1000 - init model loader from file failed: '" + path + "'");
      Line("new_sd_ctx_t failed");
      return 1;
    }
  }
  if (!promptFile.empty()) {
    Result<std::string> prompt = ReadFileBytes(promptFile, 1 << 20);
    // A prompt file that cannot be read, or holds only whitespace, fails the run.
    if (!prompt.ok() || Trim(*prompt).empty()) return Fail("[ERROR] main.cpp:300  - cannot read prompt file '" + promptFile + "'");
  }
  for (const char* name : {"--ref-image", "--init-img"}) {
    const auto range = options.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
      // Every reference and initial image, read up to 64 MiB each, must decode as JPEG.
      Result<std::string> bytes = ReadFileBytes(it->second, 64 << 20);
      if (!bytes.ok() || !DecodeJpeg(*bytes).ok()) {
        return Fail("[ERROR] main.cpp:320  - load image from '" + it->second + "' failed");
      }
    }
  }
  const std::string backend = Value(options, "--backend");
  // A backend must be one of the device names in the same listing that --list-devices prints.
  if (!backend.empty() && !DeviceNames(listing).count(backend)) {
    Line("[ERROR] stable-diffusion.cpp:150  - unknown device '" + backend + "'; see --list-devices");
    Line("new_sd_ctx_t failed");
    return 1;
  }

  // The scenario's own log lines are printed before the outcome is applied, whatever that outcome
  // is.
  for (const Json& line : scenario["log"].GetItems()) Line(line.AsString());
  const std::string outcome = scenario["outcome"].AsString("ok");
  if (outcome == "hang") {
    // The sign a test waits for before it stops the task or lets the time run out.
    (void)WriteFileAtomic(output + ".running", "");
    // Nothing after this runs for a hanging scenario; only an outside kill ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (outcome == "out_of_memory") {
    Line("[INFO ] stable-diffusion.cpp:700  - total params memory size = 9120.50MB (VRAM 9120.50MB, RAM 0.00MB)");
    Line("ggml_backend_cuda_buffer_type_alloc_buffer: allocating 9120.50 MiB on device 0: cudaMalloc failed: out of memory");
    Line("[ERROR] stable-diffusion.cpp:720  - alloc params backend buffer failed, num_tensors = 1200");
    Line("new_sd_ctx_t failed");
    return 1;
  }
  // "rejected" prints an error line yet exits 0 and writes no output file.
  if (outcome == "rejected") {
    Line("[E] model.cpp:1500 - tensor 'model.diffusion_model.x' has wrong shape in model file");
    return 0;
  }
  // "crash" ends with exit code 3 and prints nothing more.
  if (outcome == "crash") return 3;
  // onCpu only changes how the same 2784.45MB is split between VRAM and RAM, and adds a CPU line:
  // 1200.00 + 1584.45 = 2784.45.
  const bool onCpu = scenario["onCpu"].AsBool(false);
  Line(std::string("[INFO ] stable-diffusion.cpp:700  - total params memory size = 2784.45MB (") +
       (onCpu ? "VRAM 1200.00MB, RAM 1584.45MB" : "VRAM 2784.45MB, RAM 0.00MB") + ")");
  if (onCpu) Line("[INFO ] stable-diffusion.cpp:705  - diffusion model 1584.45MB(RAM) on CPU");
  // "no_output" exits 0 after the memory line but writes nothing.
  if (outcome == "no_output") return 0;

  // Width and height default to 512 and size the PNG or JPEG; the video path does not use them.
  const int width = Number(options, "--width", 512);
  const int height = Number(options, "--height", 512);
  const std::string mode = Value(options, "--mode");
  std::string bytes;
  if (mode == "vid_gen") {
    WebmContent content;
    content.videoFrames = Number(options, "--video-frames", 1);
    const std::string audio = Value(options, "--audio");
    if (!audio.empty() && !FileExists(audio)) return Fail("[ERROR] main.cpp:330  - cannot open audio '" + audio + "'");
    // A sound track made quiet on purpose: the agent raises it afterwards.
    const int amplitude = static_cast<int>(scenario["soundPeak"].AsInt(audio.empty() ? 0 : 400));
    // Samples alternate between -amplitude/2 and amplitude, so the default of 400 gives -200, 400,
    // and so on over 1600 samples. At MakeWebm's default of 800 per block, that makes two sound
    // blocks.
    for (int i = 0; amplitude > 0 && i < 1600; ++i) content.samples.push_back(static_cast<int16_t>(i % 2 ? amplitude : -amplitude / 2));
    bytes = MakeWebm(content);
  } else if (EndsWithIgnoreCase(output, ".jpg") || EndsWithIgnoreCase(output, ".jpeg")) {
    BgraFrame picture;
    picture.Resize(width, height);
    FillBgra(picture.View(), Rgb(40, 90, 160));
    if (Status encoded = EncodeJpeg(picture.View(), 90, bytes); !encoded.ok()) return Fail("[ERROR] " + encoded.error());
  } else {
    bytes = MakePng(width, height);
  }
  if (Status written = WriteFileAtomic(output, bytes); !written.ok()) {
    return Fail("[ERROR] main.cpp:400  - save result to '" + output + "' failed: " + written.error());
  }
  // The success line is printed only after the write has succeeded.
  Line("[INFO ] main.cpp:410  - save result to '" + output + "'");
  return 0;
}
