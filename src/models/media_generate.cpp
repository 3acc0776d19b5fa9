/*
 * Turns one request for a picture or a video into a single generator run and returns either the
 * output path or a text that says why nothing was made. OnGenerate works through a fixed order. It
 * picks the catalogue entry from the media settings, or chooses one and stores it. It checks
 * graphics memory and the entry's parts, offers the accelerator pack once, converts the
 * references, and works out the size from the settings and the request's shape. Then it writes the
 * prompt file and runs the generator while the loading indicator is shown. Every refusal returns
 * early with an empty path and never reports to the task. Only a failed generator run reports its
 * log. The one state that outlives a request is context.state->packOffered.
 */
#include "models/media_generate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "models/catalogue.h"
#include "models/download_texts.h"
#include "models/webm_loudness.h"
#include "models/model_choice.h"
#include "tools/text_path.h"

namespace {

// The length of the log's end that Utf8Suffix keeps for the failure report.
constexpr size_t kLogTail = 2500;

// Returns a reference into `object`, so it stays valid only while that Json lives; callers that
// keep the value copy it into a std::string.
const std::string& Text(const Json& object, std::string_view key) { return object[key].StringRef(); }

// Quotes keep a path with spaces, such as "text encoder.gguf", as one generator argument.
std::string Quoted(std::string_view path) {
  std::string out = "\"";
  out.append(path).append("\"");
  return out;
}

// The request's value with its shape words easy to find: lower case, commas
// as spaces, hyphens gone ("ultra-wide"), a space at both ends.
std::string ShapeText(std::string_view value) {
  // The leading and trailing spaces let ReadMediaShape match whole words as " word ". For example,
  // " Ultra-Wide, 16:9" becomes " ultrawide  16:9 ".
  std::string text = " ";
  for (const char c : AsciiLower(Trim(value))) {
    if (c == ',') text += ' ';
    else if (c != '-') text += c;
  }
  return text + " ";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// std::lround rounds halves away from zero, so 1154.67 gives 1155.
int RoundInt(double value) { return static_cast<int>(std::lround(value)); }

// Down to a multiple of 64, at least 256.
int Snap(int side) { return std::max(256, side / 64 * 64); }

// The media part roles that become options of the generator.
const char* PartOption(std::string_view role) {
  // Each option carries spaces on both sides so it can be joined straight to a quoted path.
  // "diffusion" and "cudaDll" are handled by the caller. Any other role gives nullptr: that part
  // must still exist and counts toward modelMB, but it passes no option.
  if (role == "llm") return " --llm ";
  if (role == "t5xxl") return " --t5xxl ";
  if (role == "vae") return " --vae ";
  if (role == "audioVae") return " --audio-vae ";
  if (role == "audioEncoder") return " --audio-encoder ";
  if (role == "highNoise") return " --high-noise-diffusion-model ";
  return nullptr;
}

// Splits at '|', trims each piece and drops empty ones, so " a | |b" gives {"a", "b"} and an empty
// string gives nothing.
std::vector<std::string> SplitReferences(std::string_view references) {
  std::vector<std::string> items;
  size_t at = 0;
  // The `<=` takes the piece after the last bar, or the whole string when there is no bar. The
  // loop then ends once `at` passes the end.
  while (at <= references.size()) {
    size_t bar = references.find('|', at);
    if (bar == std::string_view::npos) bar = references.size();
    std::string item = Trim(references.substr(at, bar - at));
    if (!item.empty()) items.push_back(std::move(item));
    at = bar + 1;
  }
  return items;
}

std::string NotAvailableForMachine(const std::string& kind, int64_t minVram, int vramGB) {
  // Each refusal text starts with "NOTHING WAS MADE" and is returned as the error; the tests
  // compare these texts word for word.
  return "NOTHING WAS MADE. This computer cannot make " + kind + "s: the " + kind +
         " model needs a graphics card with at least " + std::to_string(minVram) +
         " GB of memory, and this one has " + std::to_string(vramGB) +
         " GB. Tell the user plainly; do not offer to try again, and do not wait.";
}

std::string ModelDownloading(const std::string& kind, const std::string& size) {
  return "NOTHING WAS MADE. The " + kind + " model is downloading now (" + size +
         "), a one-time download; the panel at the top shows its progress, and nothing went wrong. Do NOT wait for "
         "it, and do NOT say it will be made or ready by itself -- it will not. Tell the user the download has "
         "started and that they should ask again once it finishes; then end the task.";
}

std::string ModelStillComing(const std::string& kind) {
  return "NOTHING WAS MADE. The " + kind +
         " model files are still downloading or being checked. Do NOT wait for them, and do NOT say it will be made "
         "or ready by itself -- it will not. Tell the user to ask again once that finishes; then end the task.";
}

std::string PackDownloading(const std::string& size) {
  return "NOTHING WAS MADE -- no video is being made. The NVIDIA video accelerator (" + size +
         ") is downloading now, a one-time download that makes every video about twice as fast; nothing went "
         "wrong. Do NOT wait for it, and do NOT say the video will be made or ready by itself -- it will not. Tell "
         "the user to ask again once the download finishes; then end the task.";
}

// The loading indicator, hidden again on every way out.
class LoadingShown {
 public:
  // Keeps a reference to the context, so the context must outlive this object. The destructor
  // turns the indicator off with an empty label on every way out of the run's scope.
  LoadingShown(const TGenerateContext& context, const std::string& label) : context_(context) {
    if (context_.setLoading) context_.setLoading(true, label);
  }
  ~LoadingShown() {
    if (context_.setLoading) context_.setLoading(false, "");
  }
  // Copying is deleted so the "off" call happens exactly once.
  LoadingShown(const LoadingShown&) = delete;
  LoadingShown& operator=(const LoadingShown&) = delete;

 private:
  const TGenerateContext& context_;
};

}  // namespace

TMediaShape ReadMediaShape(std::string_view value) {
  const std::string text = ShapeText(value);
  TMediaShape shape;
  // Takes the first colon with a digit right before and right after it. Its digit runs are read in
  // both directions, and the first pair where both numbers are above zero wins. So in "0:9
  // portrait" the zero ratio is skipped and the word decides.
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
    if (colon == 0 || colon + 1 >= text.size() || !IsDigit(text[colon - 1]) || !IsDigit(text[colon + 1])) continue;
    size_t start = colon;
    while (start > 0 && IsDigit(text[start - 1])) --start;
    size_t end = colon + 1;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // More than six digits is no picture shape.
    if (colon - start > 6 || end - colon - 1 > 6) continue;
    // The cap of six digits keeps std::stoi inside int range.
    const int w = std::stoi(text.substr(start, colon - start));
    const int h = std::stoi(text.substr(colon + 1, end - colon - 1));
    if (w > 0 && h > 0) {
      shape.ratioW = w;
      shape.ratioH = h;
      break;
    }
  }
  // The list order, not the order in the text, decides between several words: "landscape portrait"
  // gives "portrait".
  for (const char* word : {"ultrawide", "portrait", "landscape", "wide", "square"}) {
    std::string padded = " ";
    padded.append(word).append(" ");
    if (text.find(padded) != std::string::npos) {
      shape.word = word;
      break;
    }
  }
  return shape;
}

// Settings 0, 2 and 3 map to their areas; 1 and any other value give a million pixels.
int64_t PictureArea(int64_t imageSize) {
  switch (imageSize) {
    case 0: return 300'000;
    case 2: return 2'000'000;
    case 3: return 4'000'000;
    default: return 1'000'000;
  }
}

TMediaSize PictureSize(int64_t area, const TMediaShape& shape, int refWidth, int refHeight) {
  const auto a = static_cast<double>(area);
  int width = 0;
  int height = 0;
  const bool hasReference = refWidth > 0 && refHeight > 0;
  // Keeps the reference's ratio at the given area. For 600 x 1200 at a million pixels,
  // sqrt(500000) gives 707, then 707 * 2 gives 1414, which snaps to 704 x 1408.
  if (hasReference) {
    width = RoundInt(std::sqrt(refWidth * a / refHeight));
    height = RoundInt(static_cast<double>(width) * refHeight / refWidth);
  }
  // Sides across the landscape-like shapes: height from the area, width from the ratio.
  const auto across = [&](double w, double h) {
    // For 21:9 at 300,000 pixels: sqrt(128571) gives 359, then 359 * 21 / 9 gives 838, which snaps
    // to 832 x 320.
    height = RoundInt(std::sqrt(a * h / w));
    width = RoundInt(height * w / h);
  };
  // A ratio beats a word, and either beats the reference. With no shape the reference's sides stay
  // as they are; with neither, the shape is 4:3.
  if (shape.ratioW > 0 && shape.ratioH > 0) {
    across(shape.ratioW, shape.ratioH);
  } else if (shape.word == "portrait") {
    // sqrt(750000) gives 866, then 866 * 4 / 3 gives 1155, which snaps to 832 x 1152.
    width = RoundInt(std::sqrt(a * 3 / 4));
    height = RoundInt(width * 4.0 / 3);
  } else if (shape.word == "landscape") {
    across(4, 3);
  } else if (shape.word == "wide") {
    across(16, 9);
  } else if (shape.word == "ultrawide") {
    across(21, 9);
  } else if (shape.word == "square") {
    width = height = RoundInt(std::sqrt(a));
  } else if (!hasReference) {
    across(4, 3);
  }
  return {Snap(width), Snap(height)};
}

TMediaSize VideoSize(int64_t videoSize, const TMediaShape& shape, int refWidth, int refHeight) {
  // Setting 1 is 832 x 480, setting 2 is 1280 x 720, and any other value is 640 x 360.
  TMediaSize size = videoSize == 1 ? TMediaSize{832, 480} : videoSize == 2 ? TMediaSize{1280, 720} : TMediaSize{640, 360};
  bool upright = false;
  // A ratio decides when present. Otherwise any shape word decides, and only "portrait" turns the
  // frame upright, so "wide" stays landscape even with a tall reference. Only without either does
  // a reference taller than wide turn it.
  if (shape.ratioW > 0 && shape.ratioH > 0) upright = shape.ratioW < shape.ratioH;
  else if (!shape.word.empty()) upright = shape.word == "portrait";
  else upright = refWidth > 0 && refHeight > refWidth;
  if (upright) std::swap(size.width, size.height);
  return size;
}

// Setting 1 gives 73 frames, 2 gives 121, 3 gives 241, and any other value gives 49.
int VideoFrames(int64_t videoLength) {
  switch (videoLength) {
    case 1: return 73;
    case 2: return 121;
    case 3: return 241;
    default: return 49;
  }
}

TGenerateResult OnGenerate(const TGenerateContext& context, const std::string& value, const std::string& description,
                           const std::string& references, const std::string& referenceAudio) {
  if (!FileExists(context.generator)) return {{}, "The generator is not installed with this build."};
  // Any value containing "video", in any case, is a video; everything else is an image.
  const std::string kind = AsciiLower(value).find("video") != std::string::npos ? "video" : "image";
  const bool video = kind == "video";
  const TMediaShape shape = ReadMediaShape(value);
  const Json media = context.mediaSettings ? context.mediaSettings() : Json::MakeObject();
  const std::string key = video ? "videoModel" : "imageModel";
  const FitContext fit{context.machine, context.programBuild};

  // If the stored name is not found, an entry is chosen for this machine and build and stored, so
  // later requests reuse it.
  const Json* entry = FindEntryByName(context.catalogue, kind, Text(media, key), context.programBuild);
  if (!entry) {
    entry = ChooseEntry(context.catalogue, kind, fit).entry;
    if (entry && context.storeMediaModel) context.storeMediaModel(key, Text(*entry, "name"));
  }
  if (!entry) return {{}, "No " + kind + " model is available."};

  const std::vector<std::string> referenceList = SplitReferences(references);
  // The edit entry is used only for pictures with at least one reference; videos ignore
  // "editWith".
  if (!video && !referenceList.empty() && !Trim(Text(*entry, "editWith")).empty()) {
    entry = FindEntryByName(context.catalogue, kind, Text(*entry, "editWith"), context.programBuild);
    if (!entry) return {{}, "No model for editing pictures is available."};
  }

  const int64_t minVram = (*entry)["minVRAM"].AsInt(0);
  // Allows half a GB of slack: with minVRAM 8, a card of 7.6 GB passes (8.1 is not below 8), while
  // 7.4 GB is refused.
  if (static_cast<double>(context.machine.VramMB()) / 1024 + 0.5 < static_cast<double>(minVram)) {
    return {{}, NotAvailableForMachine(kind, minVram, context.machine.VramGB())};
  }

  if (!(*entry)["files"].IsArray()) return {{}, "That model entry lists no files."};
  const std::string entryName = Text(*entry, "name");
  std::string diffusion;
  std::string collected;
  int64_t modelMB = 0;
  // "cudaDll" parts are neither checked nor counted. The loop stops at the first missing part, and
  // the download is asked for the whole entry.
  for (const Json& part : (*entry)["files"].GetItems()) {
    const std::string role = Text(part, "role");
    if (role == "cudaDll") continue;
    const std::string path = MediaPartPath(context.modelsFolder, part);
    if (path.empty() || !FileExists(path)) {
      const TMediaDownloadStart download =
          context.downloadMediaModel ? context.downloadMediaModel(kind, entryName) : TMediaDownloadStart{};
      // Without the hook, or when no download starts, the answer is that the files are still
      // coming.
      if (download.started) return {{}, ModelDownloading(kind, FormatSize(download.totalBytes))};
      return {{}, ModelStillComing(kind)};
    }
    const Result<uint64_t> size = FileSize(path);
    // Whole MiB only; a size that cannot be read adds nothing. The total goes to the runner as
    // request.modelMB.
    if (size.ok()) modelMB += static_cast<int64_t>(*size >> 20);
    // If an entry lists several diffusion parts, the last one is used.
    if (role == "diffusion") {
      diffusion = path;
    } else if (const char* option = PartOption(role)) {
      collected += option + Quoted(path);
    }
  }
  if (diffusion.empty()) return {{}, "That model entry has no diffusion file."};

  // Entries without "steps" run 4 steps.
  const int steps = static_cast<int>((*entry)["steps"].AsInt(4));
  std::string extra = collected + " " + Text(*entry, "args");

  // The flag is set before asking, so the pack is offered at most once per TGenerateState even
  // when no download starts. In that case the request goes on as usual.
  if (video && context.state && !context.state->packOffered && HasNvidiaDevice(context.generator)) {
    context.state->packOffered = true;
    const TMediaDownloadStart download =
        context.downloadMediaModel ? context.downloadMediaModel(kind, entryName) : TMediaDownloadStart{};
    if (download.started) {
      // The pack adds a device: the next request lists them again.
      ForgetDevices();
      return {{}, PackDownloading(FormatSize(download.totalBytes))};
    }
  }
  // The backend name handed to the generator; the tests see "CUDA0" or "Vulkan0" here, depending
  // on the device listing.
  const std::string backend = PickDevice("CUDA", context.generator);

  // References first: the first one's size shapes the result.
  std::vector<std::string> converted;
  int refWidth = 0;
  int refHeight = 0;
  // Each reference becomes quavel_ref1.jpg, quavel_ref2.jpg and so on in the temp folder, in
  // request order. A missing file, or one that cannot be converted (or no hook to convert it),
  // refuses the whole request.
  for (const std::string& item : referenceList) {
    const std::string path = ExpandPath(item);
    if (!FileExists(path)) return {{}, "That input file does not exist: " + path};
    const std::string jpeg = JoinPath(context.tempFolder, "quavel_ref" + std::to_string(converted.size() + 1) + ".jpg");
    int width = 0;
    int height = 0;
    if (!context.convertReference || !context.convertReference(path, jpeg, width, height)) {
      return {{}, "That reference is not a picture this can read: " + path};
    }
    if (converted.empty()) {
      refWidth = width;
      refHeight = height;
    }
    converted.push_back(jpeg);
  }

  TMediaSize size;
  if (video) {
    const int64_t videoSize = media["videoSize"].AsInt(0);
    size = VideoSize(videoSize, shape, refWidth, refHeight);
    // Only the largest video setting on a Vulkan backend splits the frames into temporal tiles of
    // two.
    if (videoSize == 2 && StartsWithIgnoreCase(backend, "Vulkan")) extra += " --extra-tiling-args temporal_tile_frames=2";
    extra += " -M vid_gen --video-frames " + std::to_string(VideoFrames(media["videoLength"].AsInt(0)));
    extra += " --offload-to-cpu --temporal-tiling";
    // A video uses only its first reference, as its start picture. Pictures pass every reference
    // with -r, and they need --increase-ref-index once there are two or more.
    if (!converted.empty()) extra += " -i " + Quoted(converted.front());
  } else {
    size = PictureSize(PictureArea(media["imageSize"].AsInt(1)), shape, refWidth, refHeight);
    for (const std::string& jpeg : converted) extra += " -r " + Quoted(jpeg);
    if (converted.size() > 1) extra += " --increase-ref-index";
  }
  // A sound that is blank or missing is left out silently, with no refusal.
  if (!Trim(referenceAudio).empty() && FileExists(ExpandPath(referenceAudio))) {
    extra += " --audio " + Quoted(ExpandPath(referenceAudio));
  }

  const std::string& folder = video ? context.videosFolder : context.picturesFolder;
  (void)MakeFolders(folder);
  // Without the hook every result is named "output" plus the extension.
  const std::string stamp = context.timeStamp ? context.timeStamp() : std::string("output");
  const std::string output = JoinPath(folder, stamp + (video ? ".webm" : ".png"));
  // The description goes to the generator through a file in the temp folder that each request
  // overwrites.
  const std::string promptFile = JoinPath(context.tempFolder, "quavel_prompt.txt");
  if (Status written = WriteFileAtomic(promptFile, description); !written.ok()) {
    return {{}, "The description could not be written: " + written.error()};
  }

  TSDRun run;
  {
    LoadingShown loading(context, video ? "Video" : "Picture");
    TSDRequest request;
    request.generator = context.generator;
    request.modelPath = diffusion;
    request.promptFile = promptFile;
    request.outPath = output;
    request.backend = backend;
    // Trimmed because every piece of `extra` begins with a space.
    request.extraArgs = Trim(extra);
    request.width = size.width;
    request.height = size.height;
    request.steps = steps;
    // Without the hook the seed is 0.
    request.seed = context.seed ? context.seed() : 0;
    request.modelMB = modelMB;
    run = RunGenerator(request, context.run);
  }

  if (!run.Ok) {
    // The error and the log's end are HTML-escaped and joined by "\r" into one "task" line.
    if (context.report) {
      context.report("task", "<b style=\"color:#f66\">GENERATE FAILED</b> " + HtmlEscape(run.Error) + "\r" +
                                 HtmlEscape(Utf8Suffix(run.Log, kLogTail)));
    }
    return {{}, run.Error};
  }
  // The video's sound is raised after a successful run; the result of that step is not checked.
  if (video) (void)LoudenWebm(output);
  if (context.showMedia) context.showMedia(output);
  if (run.RanOnCpu && context.showNote) {
    context.showNote(
        "That ran partly on the CPU because the graphics card was full — a smaller size in Settings is much "
        "faster.");
  }
  return {output, {}};
}
