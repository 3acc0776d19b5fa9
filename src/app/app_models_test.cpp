// The models' start-up as a new user meets it, over a real catalogue file, a
// real download from a loopback server and the model-server stand-in as the
// local server program: the machine report, the user's answer, the files
// arriving, the settings pointing at them and the brain's server running.
#include "app/app_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "agent/chat_client.h"
#include "app/media_folders.h"
#include "app/settings_store.h"
#include "base/files.h"
#include "base/http_server.h"
#include "base/main_thread.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/usage_record.h"
#include "models/download_list.h"
#include "models/llama_server.h"
#include "models/local_models.h"
#include "models/model_downloader.h"

namespace {

// 300 × 1024 = 307,200 bytes. The catalogue takes both its size and its SHA-256 from these same
// bytes, so a fetched model file that differs in any byte fails the check.
const std::string kModelBytes(300 * 1024, 'w');
// 40 × 1024 = 40,960 bytes. The catalogue gives the projector a size but no SHA-256, so only its
// length can be checked.
const std::string kProjectorBytes(40 * 1024, 'p');
// Both parts of the picture model serve these bytes, so together they make the 40 KB that the
// media test expects in its "downloading now (40 KB)" message.
const std::string kMediaPartBytes(20 * 1024, 'd');

// The texts of the usage record's timeline, in order.
std::vector<std::string> TimelineTexts(const Json& record) {
  // Each timeline entry is an array whose second item is the text. at(1) throws on an entry with
  // fewer than two items.
  std::vector<std::string> texts;
  for (const Json& entry : record["timeline"].GetItems()) texts.push_back(entry.GetItems().at(1).AsString());
  return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Port 0 lets the system pick a free port. The probe server is stopped at once, and only the
// number is kept for the brain's settings. On failure the EXPECT records the failure and the
// function returns 0.
int FreePort() {
  HttpServer probe;
  auto port = probe.Start(0, [](const HttpServerRequest&, HttpResponseWriter& out) { out.Send(200, "text/plain", ""); });
  EXPECT_TRUE(port.ok());
  probe.Stop();
  return port.value_or(0);
}

// Each test gets a loopback file server, a scratch program folder, a settings store and a
// TAppModels whose hooks record the page calls, notes and loading labels made through them.
class ModelsStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The post hook and every pump below go through the main-thread queue, so the queue must exist
    // before any download starts.
    ASSERT_TRUE(InitMainThread().ok());
    // The projector's failing branch must come before its normal branch. exchange(false) clears
    // the flag on the first hit, so only one 503 is served and the engine's retry succeeds.
    auto port = files_.Start(0, [this](const HttpServerRequest& request, HttpResponseWriter& out) {
      if (request.path == "/files/mmproj-tiny-brain.gguf" && failProjectorOnce_.exchange(false)) {
        out.Send(503, "text/plain", "busy");
      } else if (request.path == "/files/tiny-brain.gguf") {
        out.Send(200, "application/octet-stream", kModelBytes);
      } else if (request.path == "/files/pic.gguf" || request.path == "/files/ae.safetensors") {
        out.Send(200, "application/octet-stream", kMediaPartBytes);
      } else if (request.path == "/files/mmproj-tiny-brain.gguf") {
        out.Send(200, "application/octet-stream", kProjectorBytes);
      } else {
        out.Send(404, "text/plain", "not here");
      }
    });
    ASSERT_TRUE(port.ok()) << port.error();
    // The trailing slash lets catalogue URLs be built by appending a bare file name.
    base_ = "http://127.0.0.1:" + std::to_string(*port) + "/files/";
  }
  void TearDown() override {
    // The models go first so their servers and download stop while the file server and the
    // main-thread queue still exist.
    models_.reset();
    files_.Stop();
    ShutdownMainThread();
  }

  // The program folder: a catalogue of one brain whose whole model fits only
  // a 64 GB card (so the report calls it slow), and settings of a new user.
  void MakeProgram(const std::string& modelFile = "tiny-brain.gguf") {
    const std::string agent = JoinPath(program_.path(), "agent");
    ASSERT_TRUE(MakeFolders(agent).ok());
    Json entry = Json::MakeObject();
    entry["name"] = "Tiny Brain";
    entry["minRAM"] = 1;
    // The machine hook reports 8 GB of VRAM, so a model that needs 64 GB for a full load is what
    // makes the machine report show.
    entry["fullVRAM"] = 64;
    entry["maxCtx"] = 8192;
    // A test may name a file the server lacks (any other path gets 404) to drive the
    // failed-download case.
    entry["model"]["url"] = base_ + modelFile;
    entry["model"]["size"] = static_cast<int64_t>(kModelBytes.size());
    entry["model"]["sha256"] = Sha256Hex(kModelBytes);
    entry["mmproj"]["url"] = base_ + "mmproj-tiny-brain.gguf";
    entry["mmproj"]["size"] = static_cast<int64_t>(kProjectorBytes.size());
    Json catalogue = Json::MakeObject();
    catalogue["version"] = 1;
    catalogue["brain"].Push(entry);
    // A picture model of two parts.
    Json picture = Json::MakeObject();
    picture["name"] = "Pic";
    // 4 GB is within the 8 GB machine, so the picture model is eligible here.
    picture["minVRAM"] = 4;
    for (const char* role : {"diffusion", "vae"}) {
      Json part = Json::MakeObject();
      part["role"] = role;
      part["name"] = std::string(role) == "vae" ? "ae.safetensors" : "pic.gguf";
      part["url"] = base_ + part["name"].AsString();
      part["size"] = static_cast<int64_t>(kMediaPartBytes.size());
      picture["files"].Push(part);
    }
    catalogue["image"].Push(picture);
    ASSERT_TRUE(WriteFileAtomic(JoinPath(agent, "models.json"), catalogue.Dump(2)).ok());

    settings_ = std::make_unique<TSettingsStore>(JoinPath(agent, "config.json"));
    settings_->Load();
    Json& d = settings_->Document();
    d["brain"]["provider"] = "Internal";
    // The brain's server needs a port that is free now; the expected chat URL is built from this
    // same setting.
    d["brain"]["port"] = FreePort();
    d["grounderSameAsBrain"] = true;
    d["useRAG"] = false;
    d["modelsURL"] = "";  // no refresh, no update check
    d["llamaExe"] = SiblingProgramPath("model-server-standin");

    TAppModelsSetup setup;
    setup.settings = settings_.get();
    setup.programFolder = program_.path();
    // Ends in a separator. The media test puts its generator under win64/sd inside this folder.
    setup.toolsDir = JoinPath(program_.path(), "win64") + PathSeparator();
    setup.downloadSettings = std::make_shared<DownloadSettings>();
    // Zero pauses make the projector's retry after its 503 happen at once.
    setup.downloadSettings->retry_pauses_ms = {0, 0, 0, 0};
    TAppModelsHooks& hooks = setup.hooks;
    // The page is always ready, so every page call is made and recorded in calls_.
    hooks.pageReady = [] { return true; };
    hooks.showNote = [this](const std::string& text) { notes_.push_back(text); };
    hooks.runScript = [this](const std::string& call) {
      calls_.push_back(call);
      return true;
    };
    hooks.setModelsLoading = [this](bool on, const std::string& label) {
      // Only starts are kept, so labels_.back() is the last thing shown as loading.
      if (on) labels_.push_back(label);
    };
    // A wait of 0 handles what is queued now without blocking, as the hook requires.
    hooks.pumpMessages = [] { PumpMainThread(0); };
    // Runs the real ApplyConfig on the test's settings and keeps the brain's resulting address for
    // the tests to compare.
    hooks.applySettings = [this](const TApplyHooks& applyHooks) {
      const auto applied = ApplyConfig(settings_->Document(), settings_->Locality(), applyHooks);
      if (applied && applied->models) brainUrl_ = applied->models->brain.baseURL;
    };
    hooks.post = [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); };
    // The usage record's ramGB and vramGB are expected to come out as these 16 and 8.
    hooks.machine = [] { return MachineMeasures(DescribedMachine(16, 8, false)); };
    models_ = std::make_unique<TAppModels>(std::move(setup));
  }

  // rfind(start, 0) matches only at position 0, so this is a prefix test on each recorded call.
  bool CallMade(const std::string& start) const {
    for (const std::string& call : calls_) {
      if (call.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  // Failure output only. Each call is cut to 200 characters so long payloads stay readable.
  std::string Shown() const {
    std::string shown;
    for (const std::string& call : calls_) shown += call.substr(0, 200) + "\n";
    for (const std::string& note : notes_) shown += "note: " + note + "\n";
    return shown;
  }
  // Pumps until the download has ended; the bound only catches a hang.
  bool WaitForDownload() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (models_->DownloadRunning()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Progress and the download's end arrive as posted calls. Without pumping, OnDone never runs
      // and DownloadRunning stays true until the deadline.
      PumpMainThread(20);
    }
    return true;
  }

  HttpServer files_;
  std::atomic<bool> failProjectorOnce_{false};  // the engine's retry shows in the statistics
  std::string base_;
  ScratchFolder program_;
  std::unique_ptr<TSettingsStore> settings_;
  std::unique_ptr<TAppModels> models_;
  std::vector<std::string> calls_;
  std::vector<std::string> notes_;
  std::vector<std::string> labels_;
  std::string brainUrl_;
};

TEST_F(ModelsStartUp, ApprovedDownloadEndsWithTheBrainServerRunningOnTheFiles) {
  MakeProgram();
  ScratchFolder usage;
  UsageStart(usage.path());
  // Arms the single 503, so the record should show one retry and its error.
  failProjectorOnce_ = true;
  models_->StartUp();
  ASSERT_TRUE(CallMade("showMachineReport(")) << Shown();
  // The report asks first; the download waits for the "dlyes" message below.
  EXPECT_FALSE(models_->DownloadRunning()) << "nothing is fetched before the user answers";
  EXPECT_TRUE(models_->LocalBrainMissing());

  models_->DownloadMessage("dlyes", "0");
  EXPECT_TRUE(models_->DownloadRunning());
  ASSERT_TRUE(WaitForDownload());
  EXPECT_TRUE(CallMade("setModelList(")) << Shown();

  const Json& brain = settings_->Document()["brain"];
  EXPECT_EQ(brain["model"].AsString(), "Tiny Brain");
  EXPECT_EQ(ReadFileBytes(brain["modelPath"].AsString()).value_or(""), kModelBytes);
  EXPECT_EQ(ReadFileBytes(brain["mmprojPath"].AsString()).value_or(""), kProjectorBytes);
  EXPECT_FALSE(models_->LocalBrainMissing());
  // The approval is remembered for this list, and the local server runs on the files.
  EXPECT_FALSE(settings_->Document()["dlApprovedFor"].AsString().empty());
  EXPECT_TRUE(models_->BrainServerRunning()) << Shown();
  // The brain is reached through the port chosen by FreePort, at the chat completions path.
  EXPECT_EQ(brainUrl_, "http://127.0.0.1:" + std::to_string(brain["port"].AsInt()) + "/v1/chat/completions");
  ASSERT_FALSE(labels_.empty());
  EXPECT_EQ(labels_.back(), "Brain model");
  // The first start of the brain is in the run's usage record, with the
  // download before it and the machine's facts after the load.
  const Json record = Json::Parse(ReadFileBytes(JoinPath(usage.path(), "session.json")).value_or("")).value_or(Json());
  EXPECT_TRUE(record.Find("brainLoadMs")) << record.Dump();
  const std::vector<std::string> timeline = TimelineTexts(record);
  // About 340 KB rounds to "0.0 GB", and the loopback transfer ends well within a minute, hence "0
  // min".
  for (const char* text : {"machine report shown", "download models 0.0 GB", "download done after 0 min"}) {
    EXPECT_TRUE(Contains(timeline, text)) << text << " in " << record.Dump();
  }
  EXPECT_TRUE(std::any_of(timeline.begin(), timeline.end(),
                          [](const std::string& t) { return t.rfind("brain ready in ", 0) == 0; }))
      << record.Dump();
  const Json& download = record["download"];
  EXPECT_EQ(download["what"].AsString(), "models");
  EXPECT_EQ(download["result"].AsString(), "done");
  EXPECT_EQ(download["pct"].AsInt(), 100);
  // The one 503 on the projector counts as one retry and is the last error kept, even though the
  // download ended as done.
  EXPECT_EQ(download["retries"].AsInt(), 1);
  EXPECT_EQ(download["lastErr"].AsString(), "failed: http 503");
  EXPECT_EQ(record["stage"].AsString(), "ready");
  EXPECT_EQ(record["ramGB"].AsInt(), 16);
  EXPECT_EQ(record["vramGB"].AsInt(), 8);
  EXPECT_EQ(record["setup"]["brain"].AsString(), "Tiny Brain");
  // Slow because the brain's full load needs 64 GB and the machine has 8.
  EXPECT_EQ(record["report"]["Thinking (the agent itself)"].AsString(), "slow");
  // Clears the usage state so the next test's UsageStart begins fresh.
  UsageResetForTesting();
}

// One table drives both ways of ending without a brain: the user's refusal and a 404 from the
// server.
TEST_F(ModelsStartUp, DeclinedOrFailedDownloadsSayWhy) {
  struct Case {
    const char* name;
    const char* modelFile;  // what the catalogue names on the server
    const char* answer;
    const char* note;       // the start of the note shown
    const char* resume;     // the start of the resume card's call, "" for none
    // The usage record afterwards: a timeline entry, the download's result
    // ("" for no download fact) and the brain's fact.
    const char* event;
    const char* result;
    const char* brainGPU;
  } cases[] = {
      {"declined", "tiny-brain.gguf", "dlno", kDownloadDeclinedNote, "", "download declined", "", "not downloaded"},
      {"the server has no such file", "gone.gguf", "dlyes", "⚠️ Download failed: gone.gguf: ",
       "showModelResume(true,\"Download failed (gone.gguf: ", "download failed: http 404 after 0 min",
       "failed: http 404", "download failed: http 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's models must stop before MakeProgram rewrites the catalogue and settings
    // in the same program folder and builds a new TAppModels.
    models_.reset();
    calls_.clear();
    notes_.clear();
    MakeProgram(c.modelFile);
    ScratchFolder usage;
    UsageStart(usage.path());
    models_->StartUp();
    ASSERT_TRUE(CallMade("showMachineReport(")) << Shown();
    models_->DownloadMessage(c.answer, "");
    // After "dlno" nothing is running, so this returns at once.
    ASSERT_TRUE(WaitForDownload());
    ASSERT_FALSE(notes_.empty()) << Shown();
    EXPECT_EQ(notes_.back().rfind(c.note, 0), 0u) << Shown();
    if (*c.resume) {
      EXPECT_TRUE(CallMade(c.resume)) << Shown();
    }
    EXPECT_FALSE(models_->BrainServerRunning());
    EXPECT_TRUE(models_->LocalBrainMissing());
    const Json record = Json::Parse(UsageText()).value_or(Json());
    EXPECT_TRUE(Contains(TimelineTexts(record), c.event)) << record.Dump();
    EXPECT_EQ(record["download"]["result"].AsString(), c.result) << record.Dump();
    EXPECT_EQ(record["brainGPU"].AsString(), c.brainGPU) << record.Dump();
    // A declined case has no download fact, so the stage is checked only where a download ran and
    // failed.
    if (*c.result) {
      EXPECT_EQ(record["stage"].AsString(), "idle");
    }
    UsageResetForTesting();
  }
}

TEST_F(ModelsStartUp, ATaskErrorRecordsTheOnlineProvidersStatusOnly) {
  MakeProgram();
  Json& brain = settings_->Document()["brain"];
  brain["provider"] = "OpenAI";
  brain["baseURL"] = base_ + "v1/chat/completions";  // the file server has no such thing: 404
  brain["model"] = "vision-brain";
  ScratchFolder usage;
  UsageStart(usage.path());
  models_->StartUp();
  ASSERT_FALSE(models_->BrainIsLocal());

  TLLMConfig config;
  config.baseURL = brain["baseURL"].AsString();
  config.model = "vision-brain";
  Json messages = Json::MakeArray();
  Json message = Json::MakeObject();
  message["role"] = "user";
  // The expected brainFail below is only the provider's status, so this text must not reach the
  // usage record.
  message["content"] = "my secret plans";
  messages.Push(message);
  (void)ChatComplete(config, messages);
  models_->RecordTaskBrainFailure();
  EXPECT_EQ(Json::Parse(UsageText()).value_or(Json())["brainFail"].AsString(), "online http 404") << UsageText();
  UsageResetForTesting();
}

}  // namespace

TEST_F(ModelsStartUp, MediaRequestFetchesItsModelThenMakesThePicture) {
  MakeProgram();
  // The generator path is the toolsDir set in MakeProgram plus sd/sd-cli.exe.
  const std::string generator = JoinPath(JoinPath(JoinPath(program_.path(), "win64"), "sd"), "sd-cli.exe");
  ASSERT_TRUE(MakeFolders(ParentFolder(generator)).ok());
  std::filesystem::copy_file(SiblingProgramPath("sd-cli"), generator);
  std::vector<std::string> reports;
  std::vector<std::string> shown;
  TMediaPageCalls page;
  page.report = [&](const std::string& kind, const std::string& text) { reports.push_back(kind + ": " + text); };
  page.showMedia = [&](const std::string& path) { shown.push_back(path); };

  // No picture part is on disk yet, so the first request only starts the download and returns an
  // error and no path.
  const TGenerateResult first = OnGenerate(models_->GenerateContext(page), "image", "a red kite", "", "");
  EXPECT_EQ(first.path, "");
  EXPECT_EQ(first.error.rfind("NOTHING WAS MADE. The image model is downloading now (40 KB)", 0), 0u) << first.error;
  // Asking for an image with no model chosen sets the catalogue's only image entry in the
  // settings.
  EXPECT_EQ(settings_->Document()["media"]["imageModel"].AsString(), "Pic");
  ASSERT_TRUE(WaitForDownload());

  const TGenerateResult second = OnGenerate(models_->GenerateContext(page), "square image", "a red kite", "", "");
  ASSERT_EQ(second.error, "") << (reports.empty() ? "" : reports.back());
  EXPECT_EQ(second.path.rfind(MediaOutputFolder(false), 0), 0u) << second.path;
  EXPECT_TRUE(EndsWithIgnoreCase(second.path, ".png"));
  EXPECT_TRUE(FileExists(second.path));
  // showMedia is called exactly once, with the produced path.
  EXPECT_EQ(shown, std::vector<std::string>{second.path});
  EXPECT_TRUE(labels_.size() >= 1 && labels_.back() == "Picture");
  (void)RemoveFile(second.path);
}
