// The download list: which roles need files, where they go, the settings that
// point at them, the summary the user approves, whether to ask, and the media
// models' parts.
#include "models/download_list.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "models/catalogue.h"
#include "models/download_stats.h"
#include "models/fit_fixture.h"

namespace {

// The catalogue every test reads. Brain and grounder list the same two URLs, so a build that uses
// both queues each file once. The brain's sha256 has spaces and capitals, and the tests expect it
// trimmed and lowercased. A "size" of "large" is expected to become 0. The image entry's "cudaDll"
// part and its "cudaPack2" pack are what the media test checks.
const char* kDownloadCatalogue = R"({
  "brain": [
    {"name": "Vision", "minRAM": 8, "maxCtx": 40960,
     "model": {"url": "https://models.test/v/Vision-Q4.gguf?download=true", "size": 4000,
               "sha256": " ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789 "},
     "mmproj": {"url": "https://models.test/v/mmproj-Vision.gguf", "size": "large"}}],
  "grounder": [
    {"name": "Vision", "minRAM": 8,
     "model": {"url": "https://models.test/v/Vision-Q4.gguf?download=true", "size": 4000},
     "mmproj": {"url": "https://models.test/v/mmproj-Vision.gguf"}}],
  "audio": [
    {"name": "Ears", "model": {"url": "https://models.test/a/Ears.gguf", "size": 900},
     "mmproj": {"url": "https://models.test/a/Ears-mmproj.gguf", "size": 100}}],
  "transcribe": [{"name": "Whisper tiny", "model": {"url": "https://models.test/w/ggml-tiny.bin", "size": 75}}],
  "embed": [
    {"name": "Embedder", "maxCtx": 8192, "pooling": "cls", "model": {"url": "https://models.test/e/emb.gguf", "size": 300}},
    {"name": "Other embedder", "model": {"url": "https://models.test/e/other.gguf", "size": 200}}],
  "image": [
    {"name": "Painter", "files": [
       {"role": "diffusion", "name": "paint.gguf", "url": "https://models.test/i/paint.gguf", "size": 50},
       {"role": "vae", "name": "paint_vae.safetensors", "url": "https://models.test/i/vae.safetensors", "size": 5},
       {"role": "cudaDll", "name": "cuda.dll", "url": "https://models.test/i/cuda.dll", "size": 1}],
     "cudaPack2": {"name": "cu12-v3", "url": "https://models.test/i/sd-cuda12.zip", "size": 70, "sha256": "AB"}}],
  "video": [{"name": "Filmer", "files": [
       {"role": "diffusion", "name": "film.gguf", "url": "https://models.test/f/film.gguf", "size": 80}]}]
})";

// Gives the file one character after creating its parent folders. The tests rely only on the file
// existing; what it holds does not matter.
void Touch(const std::string& path) {
  ASSERT_TRUE(MakeFolders(ParentFolder(path)).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "x").ok());
}

// Job names in queue order, so an EXPECT_EQ against a vector checks the order as well as the
// members.
std::vector<std::string> Names(const TDLJobs& jobs) {
  std::vector<std::string> names;
  for (const TDLJob& job : jobs) names.push_back(job.Name);
  return names;
}

// Each test gets a fresh scratch program folder. models_ is program/agent/model, the folder
// BuildModelDownloads is expected to fill, and notes_ collects every note the code posts.
class DownloadList : public ::testing::Test {
 protected:
  DownloadList() : catalogue_(ParseJson(kDownloadCatalogue)) {
    models_ = JoinPath(JoinPath(program_.path(), "agent"), "model");
  }

  // All role and hearing flags start false, so each test turns on only what it needs. The note
  // poster appends to notes_ so tests can compare the exact notes.
  PrepareContext Context() {
    PrepareContext context;
    context.programFolder = program_.path();
    context.fit = Machine(16, 8);
    context.post = [this](const std::string& note) { notes_.push_back(note); };
    return context;
  }
  // A model's file sits in a subfolder named after its file stem, for example
  // models_/Vision-Q4/Vision-Q4.gguf.
  std::string ModelFile(const std::string& folder, const std::string& name) const {
    return JoinPath(JoinPath(models_, folder), name);
  }

  ScratchFolder program_;
  std::string models_;
  Json catalogue_;
  std::vector<std::string> notes_;
};

}  // namespace

// NeedsDownload is false only when both paths in the settings are the entry's own destinations and
// both files exist there.
TEST_F(DownloadList, NeedsDownloadComparesSettingsAndDisk) {
  const Json& entry = catalogue_["brain"].At(0);
  const std::string model = ModelFile("Vision-Q4", "Vision-Q4.gguf");
  const std::string mmproj = ModelFile("Vision-Q4", "mmproj-Vision.gguf");
  Json settings = Json::MakeObject();
  settings["modelPath"] = model;
  settings["mmprojPath"] = mmproj;
  EXPECT_TRUE(NeedsDownload(settings, entry, models_));  // nothing on disk
  Touch(model);
  EXPECT_TRUE(NeedsDownload(settings, entry, models_));  // the projector is missing
  Touch(mmproj);
  EXPECT_FALSE(NeedsDownload(settings, entry, models_));
  // A projector path pointing anywhere else counts as missing even though the expected file is on
  // disk.
  settings["mmprojPath"] = "elsewhere.gguf";
  EXPECT_TRUE(NeedsDownload(settings, entry, models_));
  settings["mmprojPath"] = mmproj;
  // The same holds for a model path the user set to a file of their own.
  settings["modelPath"] = "C:\\own\\model.gguf";
  EXPECT_TRUE(NeedsDownload(settings, entry, models_));
  // An entry with no model address, or one whose address yields no file name, never needs a
  // download.
  EXPECT_FALSE(NeedsDownload(settings, ParseJson(R"({"name": "no address"})"), models_));
  EXPECT_FALSE(NeedsDownload(settings, ParseJson(R"({"model": {"url": "https://h/a/.."}})"), models_));
}

// Every role turned on with a local provider. The jobs are expected in role order: brain, grounder
// (skipped, since its files are already queued), audio, transcribe, embedder.
TEST_F(DownloadList, EveryRoleInUseGetsItsFiles) {
  Json settings = ParseJson(R"({
      "brain": {"provider": "Internal"}, "grounder": {"provider": "Internal"},
      "audio": {"on": true, "model": "Ears"}, "transcribe": {"provider": "Internal"},
      "embedder": {"provider": "Internal"}, "useRAG": true})");
  PrepareContext context = Context();
  context.brainLocal = true;
  context.grounderLocal = true;
  context.hearingUsedThisRun = true;
  context.whisperExists = true;
  const PreparedDownload prepared = BuildModelDownloads(settings, &catalogue_, context);
  EXPECT_TRUE(prepared.settingsChanged);
  EXPECT_TRUE(notes_.empty());
  // The grounder shares the brain's files: queued once.
  EXPECT_EQ(Names(prepared.jobs), (std::vector<std::string>{"Vision-Q4.gguf", "mmproj-Vision.gguf", "Ears.gguf",
                                                            "Ears-mmproj.gguf", "ggml-tiny.bin", "emb.gguf"}));
  const TDLJob& model = prepared.jobs[0];
  EXPECT_EQ(model.URL, "https://models.test/v/Vision-Q4.gguf?download=true");
  EXPECT_EQ(model.Dest, ModelFile("Vision-Q4", "Vision-Q4.gguf"));
  EXPECT_EQ(model.Size, 4000);
  // The hash comes out trimmed and lowercased from the padded, upper-case catalogue value.
  EXPECT_EQ(model.Sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(model.UnzipTo, "");
  EXPECT_EQ(prepared.jobs[1].Size, 0);  // "large" is no size
  // The destination subfolders already exist once the list is built, before any download starts.
  EXPECT_TRUE(FolderExists(ModelFile("Vision-Q4", "")));
  EXPECT_TRUE(FolderExists(ModelFile("ggml-tiny", "")));
  // The summary is a byte-wise sort: capitals come before lower case, and "Ears-mmproj" comes
  // before "Ears.gguf" because '-' sorts before '.'. The last line has no trailing CR LF.
  EXPECT_EQ(prepared.summary,
            "Ears-mmproj.gguf:100\r\nEars.gguf:900\r\nVision-Q4.gguf:4000\r\nemb.gguf:300\r\nggml-tiny.bin:75\r\n"
            "mmproj-Vision.gguf:0");

  const Json& brain = settings["brain"];
  EXPECT_EQ(brain["model"].AsString(), "Vision");
  EXPECT_EQ(brain["modelPath"].AsString(), ModelFile("Vision-Q4", "Vision-Q4.gguf"));
  EXPECT_EQ(brain["mmprojPath"].AsString(), ModelFile("Vision-Q4", "mmproj-Vision.gguf"));
  // The grounder is pointed at the brain's files rather than at copies of its own.
  EXPECT_EQ(settings["grounder"]["modelPath"], brain["modelPath"]);
  EXPECT_EQ(settings["audio"]["mmprojPath"].AsString(), ModelFile("Ears", "Ears-mmproj.gguf"));
  EXPECT_EQ(settings["transcribe"]["model"].AsString(), "Whisper tiny");
  // Whisper tiny has no "mmproj" part, so no projector key is written.
  EXPECT_FALSE(settings["transcribe"].Has("mmprojPath"));
  // The embedder also takes "ctx" from the entry's maxCtx (8192) and copies "pooling". The whole
  // object is compared, so no other keys may appear.
  Json embedder = ParseJson(R"({"provider": "Internal", "modelPath": "", "model": "Embedder", "ctx": 8192,
                                 "pooling": "cls"})");
  embedder["modelPath"] = ModelFile("emb", "emb.gguf");
  EXPECT_EQ(settings["embedder"], embedder);

  // Once every file is there, nothing is queued and nothing changes.
  for (const TDLJob& job : prepared.jobs) Touch(job.Dest);
  // A second build with every file present must queue nothing and leave the settings byte-for-byte
  // equal.
  const Json before = settings;
  const PreparedDownload again = BuildModelDownloads(settings, &catalogue_, context);
  EXPECT_TRUE(again.jobs.empty());
  EXPECT_EQ(again.summary, "");
  EXPECT_FALSE(again.settingsChanged);
  EXPECT_EQ(settings, before);
}

// Compared as sets, so only which files are queued matters here, not their order.
TEST_F(DownloadList, WhichRolesAreInUse) {
  struct Case {
    const char* what;
    const char* settings;
    bool brainLocal, grounderLocal, hearingAvailable, voiceTypingAsked, hearingUsed, whisper;
    std::set<std::string> jobs;
  } cases[] = {
      {"nothing local and no hearing", R"({"useRAG": true})", false, false, false, false, false, true, {}},
      {"voice typing alone: speech model and embedder",
       R"({"audio": {"model": "Ears"}})", false, false, false, true, false, true, {"ggml-tiny.bin", "emb.gguf"}},
      {"voice typing without whisper: the embedder only", R"({})", false, false, false, true, false, false,
       {"emb.gguf"}},
      {"hearing available, not used in this run", R"({"audio": {"model": "Ears"}, "useRAG": false})", false, false,
       true, false, false, true, {}},
      {"hearing used, audio turned off", R"({"audio": {"on": false, "model": "Ears"}, "useRAG": false})", false,
       false, true, false, true, true, {}},
      {"hearing used, no audio model", R"({"audio": {"model": " "}, "useRAG": false})", false, false, true, false,
       true, true, {}},
      {"hearing used with a model the catalogue lacks: the machine's choice",
       R"J({"audio": {"model": "Whisper (speech only)"}, "useRAG": false})J", false, false, true, false, true, false,
       {"Ears.gguf", "Ears-mmproj.gguf"}},
      {"grounder alone", R"({"grounder": {"provider": "Internal"}, "useRAG": false})", false, true, false, false,
       false, true, {"Vision-Q4.gguf", "mmproj-Vision.gguf"}},
      {"the embedder by its name", R"({"embedder": {"model": "other embedder"}})", true, false, false, false, false,
       false, {"Vision-Q4.gguf", "mmproj-Vision.gguf", "other.gguf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json settings = ParseJson(c.settings);
    PrepareContext context = Context();
    context.brainLocal = c.brainLocal;
    context.grounderLocal = c.grounderLocal;
    context.hearingAvailable = c.hearingAvailable;
    context.voiceTypingAsked = c.voiceTypingAsked;
    context.hearingUsedThisRun = c.hearingUsed;
    context.whisperExists = c.whisper;
    const TDLJobs jobs = BuildModelDownloads(settings, &catalogue_, context).jobs;
    const std::vector<std::string> names = Names(jobs);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), c.jobs);
  }
}

// With no catalogue, nothing is queued and the settings stay unchanged. The missing-catalogue note
// appears only when a local role has no usable file.
TEST_F(DownloadList, MissingCatalogue) {
  const std::string own = JoinPath(program_.path(), "own.gguf");
  Touch(own);
  struct Case {
    const char* what;
    std::string brainFile;
    bool brainLocal, grounderLocal;
    bool told;
  } cases[] = {
      {"local brain without a file", "", true, false, true},
      {"local brain with its own file", own, true, false, false},
      {"local grounder without a file", own, true, true, true},
      {"only voice typing", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notes_.clear();
    Json settings = Json::MakeObject();
    settings["brain"]["modelPath"] = c.brainFile;
    PrepareContext context = Context();
    context.brainLocal = c.brainLocal;
    context.grounderLocal = c.grounderLocal;
    context.voiceTypingAsked = true;
    const PreparedDownload prepared = BuildModelDownloads(settings, nullptr, context);
    EXPECT_TRUE(prepared.jobs.empty());
    EXPECT_FALSE(prepared.settingsChanged);
    EXPECT_EQ(notes_, c.told ? std::vector<std::string>{"⚠️ agent\\models.json is missing or invalid — cannot "
                                                         "download the AI models."}
                             : std::vector<std::string>{});
  }
}

// Each case starts from lastAsked and checks what it holds afterwards. "Never ask" and an approved
// list leave it unchanged. A good report or a page that is not ready still record "L", so that
// list is not offered again in this run. A remembered "K" does not block asking about "L".
TEST(AskBeforeDownload, OncePerListAndOnlyWhenWorthShowing) {
  const TCapReport slow = {{"Thinking (the agent itself)", kBandSlow, "x"}, {"Voice typing", kBandGood, ""}};
  const TCapReport good = {{"Thinking (the agent itself)", kBandGood, ""}};
  struct Case {
    const char* what;
    const char* settings;
    const char* lastAsked;
    bool pageReady;
    const TCapReport* report;
    bool ask;
    const char* lastAskedAfter;
  } cases[] = {
      {"a new list on a slow machine", "{}", "", true, &slow, true, "L"},
      {"never ask", R"({"dlNeverAsk": true})", "", true, &slow, false, ""},
      {"already approved", R"({"dlApprovedFor": "L"})", "", true, &slow, false, ""},
      {"asked in this run already (declined)", "{}", "L", true, &slow, false, "L"},
      {"every capability good", "{}", "", true, &good, false, "L"},
      {"page not ready", "{}", "", false, &slow, false, "L"},
      {"another list approved before", R"({"dlApprovedFor": "K"})", "K", true, &slow, true, "L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lastAsked = c.lastAsked;
    EXPECT_EQ(AskBeforeDownload(ParseJson(c.settings), "L", lastAsked, c.pageReady, *c.report), c.ask);
    EXPECT_EQ(lastAsked, c.lastAskedAfter);
  }
  // Approval without neverAsk writes only dlApprovedFor. With neverAsk it replaces the approved
  // list and adds dlNeverAsk.
  Json settings = Json::MakeObject();
  ApproveDownload(settings, "L", false);
  EXPECT_EQ(settings, ParseJson(R"({"dlApprovedFor": "L"})"));
  ApproveDownload(settings, "M", true);
  EXPECT_EQ(settings, ParseJson(R"({"dlApprovedFor": "M", "dlNeverAsk": true})"));
}

TEST_F(DownloadList, MediaModelParts) {
  const std::string generator = MediaGeneratorFolder(program_.path());
  int cudaListings = 0;
  // Aggregate order: modelsFolder, generatorFolder, nvidiaUsable, generatorListsCuda. The lambda
  // counts how often the generator is asked.
  MediaContext context{models_, generator, true, [&] {
                         ++cudaListings;
                         return true;
                       }};
  const std::string media = JoinPath(models_, "media");
  const std::string diffusion = JoinPath(JoinPath(media, "diffusion"), "paint.gguf");
  const std::string vae = JoinPath(JoinPath(media, "vae"), "paint_vae.safetensors");

  // "painter" finds "Painter", so media names are matched regardless of case.
  MediaDownload download = MediaModelJobs(&catalogue_, "image", "painter", 100, context);
  // Only the diffusion and vae parts are queued, with the pack last; the "cudaDll" part is never
  // queued. The pack is unpacked into the generator folder, and its hash is lowercased too.
  EXPECT_EQ(Names(download.jobs), (std::vector<std::string>{"paint.gguf", "paint_vae.safetensors", "sd-cuda12.zip"}));
  EXPECT_EQ(download.jobs[0].Dest, diffusion);
  EXPECT_EQ(download.jobs[2].Dest, JoinPath(generator, "sd-cuda12.zip"));
  EXPECT_EQ(download.jobs[2].UnzipTo, generator);
  EXPECT_EQ(download.jobs[2].Sha256, "ab");
  EXPECT_EQ(download.pendingPackVersion, "cu12-v3");
  EXPECT_EQ(cudaListings, 0);  // no version file: no need to ask the generator

  const FitContext fit = Machine(16, 8);
  const Json settings = ParseJson(R"({"media": {"imageModel": "Painter"}})");
  EXPECT_FALSE(MediaModelReady(settings, &catalogue_, "image", fit, models_));
  Touch(diffusion);
  Touch(vae);
  // Ready although neither the pack nor the "cudaDll" part is there.
  EXPECT_TRUE(MediaModelReady(settings, &catalogue_, "picture", fit, models_));
  // With no media settings the machine's choice is used, and Painter is the only image entry.
  EXPECT_TRUE(MediaModelReady(Json::MakeObject(), &catalogue_, "image", fit, models_));  // the machine's choice
  EXPECT_FALSE(MediaModelReady(settings, &catalogue_, "video", fit, models_));

  // The version file holds the pack name with surrounding spaces and CR LF, which is expected to
  // count as current.
  Touch(CudaPackVersionFile(generator));
  ASSERT_TRUE(WriteFileAtomic(CudaPackVersionFile(generator), " cu12-v3\r\n").ok());
  download = MediaModelJobs(&catalogue_, "image", "Painter", 100, context);
  EXPECT_TRUE(download.jobs.empty());
  EXPECT_EQ(download.pendingPackVersion, "");
  // Now that the version is current, the generator is asked exactly once.
  EXPECT_EQ(cudaListings, 1);

  context.generatorListsCuda = [] { return false; };  // installed, but the generator does not load it
  EXPECT_EQ(Names(MediaModelJobs(&catalogue_, "image", "Painter", 100, context).jobs),
            std::vector<std::string>{"sd-cuda12.zip"});
  // Without a usable NVIDIA card the pack is never queued, whatever the generator lists.
  context.nvidiaUsable = false;
  EXPECT_TRUE(MediaModelJobs(&catalogue_, "image", "Painter", 100, context).jobs.empty());
  EXPECT_TRUE(MediaModelJobs(&catalogue_, "image", "Unknown", 100, context).jobs.empty());
  EXPECT_EQ(Names(MediaModelJobs(&catalogue_, "video", "Filmer", 100, context).jobs),
            std::vector<std::string>{"film.gguf"});
}

// 3 GiB plus 0.5 GiB is 3584 MiB. The stats start at 10 % at clock 1'000'000 ms, which is why
// "sec" reads 0 here and 100 at 1'100'000.
TEST(DownloadStats, FactsOfOneDownload) {
  TDLJobs jobs(2);
  jobs[0].Size = 3LL << 30;
  jobs[1].Size = 1LL << 29;
  DownloadStats stats = BeginDownloadStats("models", jobs, 10, 1'000'000);
  EXPECT_EQ(DownloadStartTimeline(stats), "download models 3.5 GB");
  EXPECT_EQ(DownloadFact(stats, 1'000'000, "running"),
            ParseJson(R"({"what": "models", "mb": 3584, "pct": 10, "sec": 0, "result": "running"})"));

  struct Step {
    int percent;
    int retries;
    bool due;
  } steps[] = {{12, 0, false}, {15, 0, true}, {16, 0, false}, {17, 1, true}, {18, 1, false}, {20, 1, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.percent);
    EXPECT_EQ(DownloadProgress(stats, step.percent, step.retries, "failed: timeout"), step.due);
  }
  // 10 % of 3.5 GiB in 100 s: 3670 KB/s.
  EXPECT_EQ(DownloadFact(stats, 1'100'000, "failed: network"),
            ParseJson(R"({"what": "models", "mb": 3584, "pct": 20, "sec": 100, "kbps": 3670,
                          "result": "failed: network", "retries": 1, "lastErr": "failed: timeout"})"));
  // 7 min 59 s is reported as 7 min, so minutes are truncated, not rounded.
  EXPECT_EQ(DownloadEndTimeline(stats, "done", 1'000'000 + 7 * 60'000 + 59'000), "download done after 7 min");
  EXPECT_EQ(BrainDownloadingFact(42), "downloading 42%");
  EXPECT_EQ(BrainDownloadEndFact("done"), "download done");
}
