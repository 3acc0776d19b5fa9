/*
 * Tests the size rules and OnGenerate from end to end against the sd-cli program that sits beside
 * the test, plus RunGenerator's own failures. Each case builds a fresh GenerateBed. The bed makes
 * a scratch folder holding the program, a devices.txt listing, 1 MiB files for every catalogue
 * part, and a context whose hooks record into the bed's vectors. A run is steered by a
 * ".scenario.json" file next to the model's diffusion part. That file sets the outcome and names
 * args.txt, where the run's arguments are recorded one per line, so the tests can compare the
 * exact command line.
 */
#include "models/media_generate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "model_server/test_support.h"
#include "models/catalogue.h"
#include "screen/jpeg_codec.h"
#include "screen/reference_jpeg.h"
#include "sd_cli/media_files.h"

namespace {

// The entries are shaped for particular cases. "Pic" has an edit model and a "cudaDll" part that
// the bed never creates. "Orphan" names an edit model that does not exist, "Empty" lists no files,
// "Headless" has no diffusion part, and "Mov" needs 8 GB.
const char* const kCatalogue = R"({
  "image": [
    {"name": "Pic", "minVRAM": 6, "steps": 8, "args": "--cfg-scale 1.0", "editWith": "Pic Edit",
     "files": [{"role": "diffusion", "name": "pic.gguf"}, {"role": "llm", "name": "text encoder.gguf"},
               {"role": "vae", "name": "ae.safetensors"}, {"role": "cudaDll", "name": "cuda.dll"}]},
    {"name": "Pic Edit", "minVRAM": 6, "files": [{"role": "diffusion", "name": "edit.gguf"}]},
    {"name": "Orphan", "minVRAM": 1, "editWith": "Nowhere", "files": [{"role": "diffusion", "name": "o.gguf"}]},
    {"name": "Empty", "minVRAM": 1},
    {"name": "Headless", "minVRAM": 1, "files": [{"role": "vae", "name": "ae.safetensors"}]}
  ],
  "video": [
    {"name": "Mov", "minVRAM": 8, "steps": 20,
     "files": [{"role": "diffusion", "name": "mov.safetensors"}, {"role": "t5xxl", "name": "umt5.gguf"},
               {"role": "vae", "name": "mov_vae.safetensors"}, {"role": "audioVae", "name": "a_vae.safetensors"}]}
  ]
})";

// Device listings written to devices.txt. The tests expect "CUDA0" from the first and "Vulkan0"
// from the second as the chosen backend.
const char* const kCudaCard = "CUDA0\tNVIDIA GeForce RTX 4090\nCPU\tx86\n";
const char* const kVulkanCard = "ggml_vulkan: 0 = AMD Radeon RX 7900 | uma: 0\nVulkan0\tAMD Radeon RX 7900\nCPU\tx86\n";

// The PNG's size from its header.
std::pair<int, int> PngSize(const std::string& png) {
  // PNG stores the width and the height as big-endian 32-bit numbers at bytes 16 and 20, inside
  // the IHDR chunk.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // Fewer than 24 bytes, or no "PNG" after the first signature byte, gives 0 x 0.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

// A program folder with the sd-cli stand-in, a models folder with the
// catalogue's media parts, and a context whose page and settings calls are
// recorded.
class GenerateBed {
 public:
  GenerateBed() {
    // Clears any device listing a previous test left behind before this bed's own devices.txt is
    // written.
    ForgetDevices();
    const std::string tools = JoinPath(root_.path(), "sd");
    EXPECT_TRUE(MakeFolders(tools).ok());
    const std::string program = SiblingProgramPath("sd-cli");
    generator = JoinPath(tools, std::filesystem::path(program).filename().string());
    // A link where the file system allows one: the program is large.
    std::error_code linked;
    // On failure the error code is set instead of throwing, and the program is copied.
    std::filesystem::create_hard_link(program, generator, linked);
    if (linked) std::filesystem::copy_file(program, generator);
    SetDevices(kCudaCard);
    catalogue = *Json::Parse(kCatalogue);
    for (const char* kind : {"image", "video"}) {
      for (const Json& entry : catalogue[kind].GetItems()) {
        for (const Json& part : entry["files"].GetItems()) {
          // "cudaDll" parts are never created, so OnGenerate must skip them rather than start a
          // download.
          if (part["role"].AsString() == "cudaDll") continue;
          const std::string path = MediaPartPath(Models(), part);
          EXPECT_TRUE(MakeFolders(ParentFolder(path)).ok());
          // Every part is exactly 1 MiB, so each adds 1 to modelMB.
          EXPECT_TRUE(WriteFileAtomic(path, std::string(1 << 20, 'w')).ok());
        }
      }
    }
    EXPECT_TRUE(MakeFolders(Temp()).ok());
    // Empty model names make OnGenerate choose an entry and store it; imageSize 1 gives a million
    // pixels and video settings 0 give 640 x 360 and 49 frames.
    media = *Json::Parse(R"({"imageModel": "", "videoModel": "", "imageSize": 1, "videoSize": 0, "videoLength": 0})");
  }

  // ForgetDevices runs first so the next run reads the new listing.
  void SetDevices(const std::string& listing) {
    ForgetDevices();
    EXPECT_TRUE(WriteFileAtomic(JoinPath(ParentFolder(generator), "devices.txt"), listing).ok());
  }
  std::string Models() const { return JoinPath(root_.path(), "models"); }
  std::string Temp() const { return JoinPath(root_.path(), "tmp"); }
  std::string Path(const std::string& name) const { return JoinPath(root_.path(), name); }
  // Returns the first part with that file name in either kind. "ae.safetensors" appears in two
  // entries, and an unknown name gives an empty string.
  std::string Part(const std::string& name) const {
    for (const char* kind : {"image", "video"}) {
      for (const Json& entry : catalogue[kind].GetItems()) {
        for (const Json& part : entry["files"].GetItems()) {
          if (part["name"].AsString() == name) return MediaPartPath(Models(), part);
        }
      }
    }
    return {};
  }
  // The scenario of the next run of the model `diffusionName`; its arguments
  // are recorded in Recorded().
  void Scenario(const std::string& diffusionName, Json scenario) {
    // Every scenario records to the same args.txt, so Recorded() shows only the last run.
    scenario["record"] = Path("args.txt");
    EXPECT_TRUE(WriteFileAtomic(Part(diffusionName) + ".scenario.json", scenario.Dump()).ok());
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> args;
    Result<std::string> text = ReadFileBytes(Path("args.txt"));
    // No file means the generator never ran, and the result is empty.
    if (!text.ok()) return args;
    for (std::string_view line : SplitLineViews(*text)) args.emplace_back(line);
    return args;
  }
  // A real JPEG picture of the given size.
  std::string Jpeg(const std::string& name, int width, int height) const {
    // A solid-colour picture encoded at quality 90 and written in the scratch folder.
    BgraFrame frame;
    frame.Resize(width, height);
    FillBgra(frame.View(), Rgb(200, 100, 50));
    std::string bytes;
    EXPECT_TRUE(EncodeJpeg(frame.View(), 90, bytes).ok());
    EXPECT_TRUE(WriteFileAtomic(Path(name), bytes).ok());
    return Path(name);
  }

  TGenerateContext Context() {
    TGenerateContext c;
    c.generator = generator;
    c.modelsFolder = Models();
    c.tempFolder = Temp();
    c.picturesFolder = JoinPath(JoinPath(root_.path(), "Pictures"), "Quavel");
    c.videosFolder = JoinPath(JoinPath(root_.path(), "Videos"), "Quavel");
    c.catalogue = &catalogue;
    // Built from vramGiB when Context() is called, so a test must change vramGiB before that call.
    c.machine = MachineMeasures(DescribedMachine(32, vramGiB, false));
    c.state = &state;
    c.mediaSettings = [this] { return media; };
    c.storeMediaModel = [this](const std::string& key, const std::string& name) { media[key] = name; };
    // Each call is logged as "kind:entry" and returns bed.download. By default that is not
    // started, which leads to the "still coming" refusal.
    c.downloadMediaModel = [this](const std::string& kind, const std::string& name) {
      downloads.push_back(kind + ":" + name);
      return download;
    };
    c.setLoading = [this](bool on, const std::string& label) { loading.push_back((on ? "on " : "off ") + label); };
    c.report = [this](const std::string& kind, const std::string& text) { reports.push_back(kind + ": " + text); };
    c.showMedia = [this](const std::string& path) { shown.push_back(path); };
    c.showNote = [this](const std::string& text) { notes.push_back(text); };
    c.convertReference = ConvertReferenceForGenerator;
    // A fixed stamp and seed make the output name and the "-s 1234" argument predictable.
    c.timeStamp = [] { return std::string("2026-03-04_050607"); };
    c.seed = [] { return int64_t{1234}; };
    // Records the megabytes asked for. Returning stopsServers tells the runner whether servers
    // were stopped and must be restarted afterwards.
    c.run.freeVramForJob = [this](int64_t mb) {
      freedFor = mb;
      return stopsServers;
    };
    c.run.restartServers = [this] { ++restarts; };
    return c;
  }

  std::string generator;
  Json catalogue;
  Json media;
  double vramGiB = 12;
  // Lives across calls on one bed. Video tests set packOffered to true so the accelerator pack is
  // not offered.
  TGenerateState state;
  TMediaDownloadStart download;
  std::vector<std::string> downloads, loading, reports, shown, notes;
  int64_t freedFor = -1;
  bool stopsServers = false;
  int restarts = 0;

 private:
  ScratchFolder root_;
};

// True when `sequence` appears as one unbroken run inside `args`.
bool HasSequence(const std::vector<std::string>& args, const std::vector<std::string>& sequence) {
  return std::search(args.begin(), args.end(), sequence.begin(), sequence.end()) != args.end();
}

}  // namespace

TEST(MediaSize, Table) {
  struct Case {
    const char* name;
    const char* value;
    int64_t area;
    int refWidth, refHeight;
    int width, height;
  } cases[] = {
      {"portrait at a million pixels", "image, portrait", 1'000'000, 0, 0, 832, 1152},
      {"21:9 at 300,000 pixels", "image 21:9", 300'000, 0, 0, 832, 320},
      {"square at four million pixels", "a square image", 4'000'000, 0, 0, 1984, 1984},
      {"no word: landscape", "image", 1'000'000, 0, 0, 1152, 832},
      {"a hyphenated ultra-wide", "ultra-wide picture", 1'000'000, 0, 0, 1472, 640},
      {"wide", "wide", 2'000'000, 0, 0, 1856, 1024},
      {"the reference's shape without words", "image", 1'000'000, 600, 1200, 704, 1408},
      {"a ratio beats the reference", "image 1:1", 1'000'000, 600, 1200, 960, 1000 / 64 * 64},
      {"a word beats the reference", "landscape", 1'000'000, 600, 1200, 1152, 832},
      {"a zero ratio is no ratio", "0:9 portrait", 1'000'000, 0, 0, 832, 1152},
      {"tiny areas stay at least 256", "ultrawide", 10'000, 0, 0, 256, 256},
  };
  // For example, "wide" at 2,000,000 pixels: sqrt(1125000) gives 1061, then 1061 * 16 / 9 gives
  // 1886, which snaps to 1856 x 1024. For "ultrawide" at 10,000: 65 x 152 both rise to 256.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMediaSize size = PictureSize(c.area, ReadMediaShape(c.value), c.refWidth, c.refHeight);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
  // Settings outside the tables fall back: area 7 gives a million pixels, and 9 frames-setting
  // gives 49.
  EXPECT_EQ(PictureArea(7), 1'000'000);
  EXPECT_EQ(VideoFrames(3), 241);
  EXPECT_EQ(VideoFrames(9), 49);

  // A tall 500 x 900 reference turns plain "video" upright, but "wide video" stays landscape
  // because a word beats the reference.
  struct VideoCase {
    const char* value;
    int64_t videoSize;
    int refWidth, refHeight;
    int width, height;
  } videos[] = {
      {"video", 0, 0, 0, 640, 360},      {"video 9:16", 1, 0, 0, 480, 832},  {"portrait video", 2, 0, 0, 720, 1280},
      {"video", 2, 500, 900, 720, 1280}, {"wide video", 2, 500, 900, 1280, 720}, {"video", 5, 0, 0, 640, 360},
  };
  for (const VideoCase& c : videos) {
    SCOPED_TRACE(c.value);
    const TMediaSize size = VideoSize(c.videoSize, ReadMediaShape(c.value), c.refWidth, c.refHeight);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(Generate, PictureWithTwoReferences) {
  GenerateBed bed;
  // With references, "Pic" switches to its edit entry "Pic Edit", so the scenario goes on
  // edit.gguf.
  bed.Scenario("edit.gguf", Json::MakeObject());
  const std::string first = bed.Jpeg("tall one.jpg", 300, 600);
  const std::string second = bed.Jpeg("b.jpg", 64, 64);
  TGenerateContext context = bed.Context();
  // The leading space and the empty piece between the bars test trimming and skipping of empty
  // references.
  const TGenerateResult result = OnGenerate(context, "image", "a cat on a sofa", " " + first + " | |" + second, "");
  ASSERT_EQ(result.error, "");
  const std::string expected = JoinPath(context.picturesFolder, "2026-03-04_050607.png");
  EXPECT_EQ(result.path, expected);
  Result<std::string> png = ReadFileBytes(expected);
  ASSERT_TRUE(png.ok());
  // The first reference (1:2) shapes a million pixels: 707 x 1414 before rounding.
  EXPECT_EQ(PngSize(*png), std::make_pair(704, 1408));
  // The chosen entry is stored under its own name, not the edit entry used for the run.
  EXPECT_EQ(bed.media["imageModel"].AsString(), "Pic");
  EXPECT_EQ(bed.shown, std::vector<std::string>{expected});
  EXPECT_EQ(bed.loading, (std::vector<std::string>{"on Picture", "off "}));
  // The prompt reaches the generator only through this file.
  EXPECT_EQ(*ReadFileBytes(JoinPath(bed.Temp(), "quavel_prompt.txt")), "a cat on a sofa");

  const std::string ref1 = JoinPath(bed.Temp(), "quavel_ref1.jpg");
  const std::string ref2 = JoinPath(bed.Temp(), "quavel_ref2.jpg");
  const std::vector<std::string> args = bed.Recorded();
  // "Pic Edit" has no steps, hence 4, and no other parts, hence no --llm or --vae. The 64 x 64
  // second reference does not change the size.
  const std::vector<std::string> whole = {
      "--diffusion-model", bed.Part("edit.gguf"), "--prompt-file", JoinPath(bed.Temp(), "quavel_prompt.txt"), "-o",
      expected, "-W", "704", "-H", "1408", "--steps", "4", "-s", "1234", "--vae-tiling", "--backend", "CUDA0", "-r",
      ref1, "-r", ref2, "--increase-ref-index"};
  EXPECT_EQ(args, whole);
  // The part's size (1 MiB) plus the headroom was freed first.
  EXPECT_EQ(bed.freedFor, 1 + 2048);
}

// "@name" in a sequence stands for that part's path, "@ref" for the first converted reference and
// "@sound" for the sound file. They are replaced before matching.
TEST(Generate, CommandLineTable) {
  struct Case {
    const char* name;
    const char* devices;
    const char* value;
    int64_t videoSize;
    bool withReference;
    bool withAudio;
    std::vector<std::vector<std::string>> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"a picture: its parts, steps and arguments", kCudaCard, "picture", 1, false, false,
       {{"--steps", "8"}, {"--llm", "@text encoder.gguf"}, {"--vae", "@ae.safetensors"}, {"--cfg-scale", "1.0"},
        {"-W", "1152", "-H", "832"}, {"--backend", "CUDA0"}},
       {"-M", "--offload-to-cpu", "--increase-ref-index", "-r"}},
      {"a large video on a Vulkan card tiles in time", kVulkanCard, "video", 2, false, false,
       {{"--extra-tiling-args", "temporal_tile_frames=2", "-M", "vid_gen", "--video-frames", "49", "--offload-to-cpu",
         "--temporal-tiling"},
        {"-W", "1280", "-H", "720"}, {"--backend", "Vulkan0"}, {"--t5xxl", "@umt5.gguf"},
        {"--audio-vae", "@a_vae.safetensors"}},
       {"-i", "--audio"}},
      {"the same on a CUDA card does not", kCudaCard, "video", 2, false, false,
       {{"--backend", "CUDA0"}, {"-M", "vid_gen"}}, {"--extra-tiling-args"}},
      {"a video from a picture and a sound", kCudaCard, "video portrait", 0, true, true,
       {{"-W", "360", "-H", "640"}, {"-i", "@ref"}, {"--audio", "@sound"}}, {"-r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenerateBed bed;
    bed.SetDevices(c.devices);
    // Turns the pack offer off, so an NVIDIA listing still lets the video run.
    bed.state.packOffered = true;
    bed.media["videoSize"] = c.videoSize;
    bed.Scenario("pic.gguf", Json::MakeObject());
    bed.Scenario("mov.safetensors", Json::MakeObject());
    std::string references;
    // Two references are passed so the test can check that a video keeps only the first.
    if (c.withReference) references = bed.Jpeg("r1.jpg", 64, 64) + "|" + bed.Jpeg("r2.jpg", 64, 64);
    std::string audio;
    if (c.withAudio) {
      audio = bed.Path("voice.wav");
      ASSERT_TRUE(WriteFileAtomic(audio, "RIFF").ok());
    }
    const TGenerateResult result = OnGenerate(bed.Context(), c.value, "something", references, audio);
    EXPECT_EQ(result.error, "");
    const std::vector<std::string> args = bed.Recorded();
    // Each listed run must appear as one unbroken run of arguments; each option in `absent` must
    // not appear anywhere.
    for (std::vector<std::string> sequence : c.present) {
      for (std::string& item : sequence) {
        if (item == "@ref") item = JoinPath(bed.Temp(), "quavel_ref1.jpg");
        else if (item == "@sound") item = audio;
        else if (item[0] == '@') item = bed.Part(item.substr(1));
      }
      EXPECT_TRUE(HasSequence(args, sequence)) << sequence[0];
    }
    for (const std::string& option : c.absent) {
      EXPECT_EQ(std::find(args.begin(), args.end(), option), args.end()) << option;
    }
    // A video takes only its first reference.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), c.withReference ? 1 : 0);
  }
}

TEST(Generate, VideoIsNamedShownAndMadeLoud) {
  GenerateBed bed;
  bed.state.packOffered = true;
  Json scenario = Json::MakeObject();
  // "soundPeak" and "onCpu" set what the run reports. onCpu makes the CPU note appear, and the
  // sound is checked after it is raised.
  scenario["soundPeak"] = 100;
  scenario["onCpu"] = true;
  bed.Scenario("mov.safetensors", scenario);
  const std::string audio = bed.Path("voice.wav");
  ASSERT_TRUE(WriteFileAtomic(audio, "RIFF").ok());
  TGenerateContext context = bed.Context();
  // "Video" in capitals still counts as a video, because the kind is found in lower case.
  const TGenerateResult result = OnGenerate(context, "Video", "waves", "", audio);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.path, JoinPath(context.videosFolder, "2026-03-04_050607.webm"));
  EXPECT_EQ(bed.shown, std::vector<std::string>{result.path});
  EXPECT_EQ(bed.loading, (std::vector<std::string>{"on Video", "off "}));
  Result<std::string> webm = ReadFileBytes(result.path);
  ASSERT_TRUE(webm.ok());
  // The raised sound samples read back from the finished file.
  const std::vector<int16_t> samples = WebmSamples(*webm);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples[1], 3200);  // 100 raised by the cap of 32
  EXPECT_EQ(bed.notes, std::vector<std::string>{"That ran partly on the CPU because the graphics card was full — a "
                                                "smaller size in Settings is much faster."});
}

TEST(Generate, FailingGeneratorTable) {
  struct Case {
    const char* outcome;
    const char* error;
    const char* inLog;
  } cases[] = {
      {"out_of_memory", "the generator rejected the model files", "cudaMalloc failed: out of memory"},
      {"rejected", "the generator rejected the model files", "[E] model.cpp"},
      {"no_output", "sd-cli finished but wrote no image.", "total params memory size"},
      {"crash", "sd-cli finished but wrote no image.", "loading diffusion model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    GenerateBed bed;
    // The runner is told servers were stopped, so it must restart them even when the run fails.
    bed.stopsServers = true;
    Json scenario = Json::MakeObject();
    scenario["outcome"] = c.outcome;
    bed.Scenario("pic.gguf", scenario);
    // Every outcome must give an empty path, the expected error, exactly one report, no shown
    // media and the indicator turned off.
    const TGenerateResult result = OnGenerate(bed.Context(), "image", "x < y", "", "");
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(result.error, c.error);
    // Only generator failures report; the prefix checks the exact HTML and the "\r" that separates
    // the error from the log.
    ASSERT_EQ(bed.reports.size(), 1u);
    EXPECT_EQ(bed.reports[0].rfind(std::string("task: <b style=\"color:#f66\">GENERATE FAILED</b> ") + c.error + "\r",
                                   0),
              0u)
        << bed.reports[0];
    EXPECT_NE(bed.reports[0].find(c.inLog), std::string::npos);
    EXPECT_TRUE(bed.shown.empty());
    EXPECT_EQ(bed.loading, (std::vector<std::string>{"on Picture", "off "}));
    // The servers stopped for the job were started again.
    EXPECT_EQ(bed.restarts, 1);
  }
}

// Calls RunGenerator directly with empty hooks, so nothing is freed or restarted. Each case
// changes one field of a working 256 x 256 request.
TEST(Generate, RunnerFailuresTable) {
  GenerateBed bed;
  const std::string prompt = bed.Path("prompt.txt");
  ASSERT_TRUE(WriteFileAtomic(prompt, "a dog").ok());
  TSDRequest base;
  base.generator = bed.generator;
  base.modelPath = bed.Part("pic.gguf");
  base.promptFile = prompt;
  base.outPath = bed.Path("out.png");
  base.width = base.height = 256;
  struct Case {
    const char* name;
    std::function<void(TSDRequest&)> change;
    const char* error;
    const char* inLog;
  } cases[] = {
      {"an unknown device", [](TSDRequest& r) { r.backend = "Vulkan7"; }, "the generator rejected the model files",
       "unknown device 'Vulkan7'"},
      {"no generator", [&](TSDRequest& r) { r.generator = bed.Path("none.exe"); }, "sd-cli.exe is not installed.", ""},
      {"no model", [&](TSDRequest& r) { r.modelPath = bed.Path("none.gguf"); },
       "model not found: ", ""},
      {"no prompt", [&](TSDRequest& r) { r.promptFile = bed.Path("none.txt"); }, "prompt file not found: ", ""},
      {"an option the generator does not know", [](TSDRequest& r) { r.extraArgs = "--make-it-pretty"; },
       "sd-cli finished but wrote no image.", "unknown argument: --make-it-pretty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSDRequest request = base;
    c.change(request);
    const TSDRun run = RunGenerator(request, {});
    EXPECT_FALSE(run.Ok);
    // Errors are checked as prefixes, because some end in the missing path. An empty expected log
    // text is always found.
    EXPECT_EQ(run.Error.rfind(c.error, 0), 0u) << run.Error;
    EXPECT_NE(run.Log.find(c.inLog), std::string::npos) << run.Log;
  }
  // The unchanged request must succeed, and it reports the memory it needs.
  const TSDRun good = RunGenerator(base, {});
  EXPECT_TRUE(good.Ok) << good.Log;
  EXPECT_EQ(good.NeedMB, 2784);
  EXPECT_FALSE(good.RanOnCpu);
}

TEST(Generate, HangingGeneratorEndsByTimeOrStop) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "the task is stopped" : "the time runs out");
    GenerateBed bed;
    Json scenario = Json::MakeObject();
    scenario["outcome"] = "hang";
    bed.Scenario("pic.gguf", scenario);
    std::atomic<bool> stop{false};
    TGenerateContext context = bed.Context();
    // The stop flag is read by the runner through the hooks.
    context.run.stop = &stop;
    // Only the time-out case waits for it; the stop case is bounded by the test's own wait.
    context.run.timeoutMs = byStop ? 600'000 : 1500;
    // The file the tests expect to exist while the generator is still running. The stopper thread
    // waits for it, so the stop comes only after the run has started.
    const std::string running = JoinPath(context.picturesFolder, "2026-03-04_050607.png.running");
    std::thread stopper;
    if (byStop) {
      // Waits up to 60 seconds for the run to start before asking it to stop.
      stopper = std::thread([&] {
        EXPECT_TRUE(WaitFor([&] { return FileExists(running); }, 60'000));
        stop = true;
      });
    }
    // Both ways end with the same error; the report's log tells them apart, and 1500 ms shows as
    // "1s".
    const TGenerateResult result = OnGenerate(context, "image", "never", "", "");
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(result.error, "sd-cli failed to run.");
    ASSERT_EQ(bed.reports.size(), 1u);
    EXPECT_NE(bed.reports[0].find(byStop ? "[stopped]" : "[timed out after 1s]"), std::string::npos)
        << bed.reports[0];
    EXPECT_EQ(bed.loading.back(), "off ");
  }
}

// Each refusal must return an empty path and its exact text without reporting anything.
TEST(Generate, RefusalsTable) {
  const std::string stillComing =
      "NOTHING WAS MADE. The image model files are still downloading or being checked. Do NOT wait for them, and do "
      "NOT say it will be made or ready by itself -- it will not. Tell the user to ask again once that finishes; then "
      "end the task.";
  struct Case {
    const char* name;
    std::function<void(GenerateBed&)> setUp;
    const char* value;
    const char* references;  // "@jpeg": a picture, "@text": a text file, else as is
    std::string error;
  } cases[] = {
      {"no generator", [](GenerateBed& b) { (void)RemoveFile(b.generator); }, "image", "",
       "The generator is not installed with this build."},
      {"no entry of the kind", [](GenerateBed& b) { b.catalogue["video"] = Json::MakeArray(); }, "video", "",
       "No video model is available."},
      {"an edit model that is not in the catalogue", [](GenerateBed& b) { b.media["imageModel"] = "Orphan"; },
       "image", "@jpeg", "No model for editing pictures is available."},
      {"too little graphics memory", [](GenerateBed& b) { b.vramGiB = 5; }, "video", "",
       "NOTHING WAS MADE. This computer cannot make videos: the video model needs a graphics card with at least 8 GB "
       "of memory, and this one has 5 GB. Tell the user plainly; do not offer to try again, and do not wait."},
      {"an entry without files", [](GenerateBed& b) { b.media["imageModel"] = "Empty"; }, "image", "",
       "That model entry lists no files."},
      {"an entry without a diffusion part", [](GenerateBed& b) { b.media["imageModel"] = "Headless"; }, "image", "",
       "That model entry has no diffusion file."},
      {"a missing part starts its download",
       [](GenerateBed& b) {
         (void)RemoveFile(b.Part("ae.safetensors"));
         // A started download of 3 GiB is shown as "3.0 GB" in the text.
         b.download = {true, int64_t{3} << 30};
       },
       "image", "",
       "NOTHING WAS MADE. The image model is downloading now (3.0 GB), a one-time download; the panel at the top "
       "shows its progress, and nothing went wrong. Do NOT wait for it, and do NOT say it will be made or ready by "
       "itself -- it will not. Tell the user the download has started and that they should ask again once it "
       "finishes; then end the task."},
      {"a missing part already coming", [](GenerateBed& b) { (void)RemoveFile(b.Part("ae.safetensors")); }, "image",
       "", stillComing},
      {"the acceleration pack for a video on an NVIDIA card", [](GenerateBed& b) { b.download = {true, 700 << 20}; },
       "video", "",
       "NOTHING WAS MADE -- no video is being made. The NVIDIA video accelerator (700 MB) is downloading now, a "
       "one-time download that makes every video about twice as fast; nothing went wrong. Do NOT wait for it, and do "
       "NOT say the video will be made or ready by itself -- it will not. Tell the user to ask again once the "
       "download finishes; then end the task."},
      {"a missing reference", [](GenerateBed&) {}, "image", "C:\\nowhere\\x.png",
       "That input file does not exist: C:\\nowhere\\x.png"},
      {"a reference that is no picture", [](GenerateBed&) {}, "image", "@text",
       "That reference is not a picture this can read: @text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenerateBed bed;
    // Runs before Context() so changes such as vramGiB reach the context.
    c.setUp(bed);
    std::string references = c.references;
    std::string error = c.error;
    // "@jpeg" gives a real picture, which makes "Orphan" look for its missing edit model
    // "Nowhere".
    if (references == "@jpeg") references = bed.Jpeg("ref.jpg", 64, 64);
    // The expected error is rebuilt because it names the real path of the text file.
    if (references == "@text") {
      references = bed.Path("notes.txt");
      ASSERT_TRUE(WriteFileAtomic(references, "not a picture").ok());
      error = "That reference is not a picture this can read: " + references;
    }
    // In the pack case the Mov parts all exist, so only the pack offer calls the download hook.
    const TGenerateResult result = OnGenerate(bed.Context(), c.value, "something", references, "");
    EXPECT_EQ(result.path, "");
    EXPECT_EQ(result.error, error);
    EXPECT_TRUE(bed.reports.empty());
  }
}
