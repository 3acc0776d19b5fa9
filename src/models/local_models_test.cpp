// TLocalModels with the model-server stand-in as llama-server and recording
// hooks in place of the main window.
#include "models/local_models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/main_thread.h"
#include "base/text.h"
#include "models/local_server_key.h"
#include "models/standin_fixture.h"

namespace {

// Must match kStartFailedNote in local_models.cpp character for character, because that constant
// is private to its file.
const char* const kStartFailed =
    "⚠️ Could not start the local model server. The Context Window may be larger than this graphics card can "
    "hold — try a smaller one. [[settings]]";

// The main window's side, recorded.
struct Window {
  // Handed out by reference by the settings hook. Tests edit it between calls, and
  // StartLocalModels writes "noMlockFor" into it.
  Json settings = Json::MakeObject();
  bool brainLocal = true;
  bool grounderLocal = false;
  bool downloading = false;
  // vramMB answers 0 by default, which EnsureRoleServer and FreeVramForJob treat as a card of
  // unknown size.
  int64_t vram = 0;
  // Empty by default, which makes FreeVramForJob estimate from the brain's file sizes.
  std::optional<int64_t> freeVram;
  std::vector<std::string> notes;
  std::vector<std::string> labels;  // "on:<label>" / "off"
  std::vector<std::string> stages;
  std::vector<std::string> timeline;
  std::vector<std::string> taskErrors;
  // Keyed by fact name, so a repeated fact keeps only its last value.
  std::map<std::string, Json> facts;
  int saves = 0;
  int reports = 0;
  int applies = 0;
  // Run on each message pump, between health polls during a wait, so a test can act while a
  // start-up is in progress.
  std::function<void()> onPump;
  // Run inside applyConfig, which RestartServers calls on the main thread.
  std::function<void()> onApply;
  std::string appData;

  // Each hook captures this, so the Window must outlive the TLocalModels built from them.
  TLocalModelsHooks Hooks() {
    TLocalModelsHooks hooks;
    hooks.settings = [this]() -> Json& { return settings; };
    hooks.saveSettings = [this] { ++saves; };
    hooks.applyConfig = [this] {
      ++applies;
      if (onApply) onApply();
    };
    hooks.brainIsLocal = [this] { return brainLocal; };
    hooks.grounderIsLocal = [this] { return grounderLocal; };
    // The page is always ready, so every label change is recorded.
    hooks.pageReady = [] { return true; };
    hooks.setModelsLoading = [this](bool on, const std::string& label) {
      // Records "on:" or "off:" followed by the label, which is empty when loading ends.
      labels.push_back(on ? "on:" + label : "off:" + label);
    };
    hooks.showNote = [this](const std::string& text) { notes.push_back(text); };
    hooks.postTaskError = [this](const std::string& text) { taskErrors.push_back(text); };
    hooks.pumpMessages = [this] {
      if (onPump) onPump();
    };
    hooks.sessionFact = [this](const std::string& key, const Json& value) { facts[key] = value; };
    hooks.timeline = [this](const std::string& text) { timeline.push_back(text); };
    hooks.sessionStage = [this](const std::string& stage) { stages.push_back(stage); };
    hooks.vramMB = [this] { return vram; };
    hooks.freeVramMB = [this] { return freeVram; };
    // The GPU is always reported as integrated, so the brainGPU fact carries the " iGPU" suffix.
    hooks.isIntegratedGpu = [] { return true; };
    hooks.freeRamGB = [] { return int64_t{12}; };
    hooks.hardwareReport = [this] { ++reports; };
    hooks.downloadRunning = [this] { return downloading; };
    hooks.appDataFolder = [this] { return appData; };
    // A fixed time, so the crash log's stamp can be compared exactly.
    hooks.localTimeNow = [] { return CivilTime{2026, 12, 14, 9, 5, 7}; };
    return hooks;
  }
};

std::string Sep() { return std::string(1, PathSeparator()); }

// Member order matters because members are destroyed in reverse, so models stops its servers
// before window and files go.
class LocalModelsTest : public ::testing::Test {
 protected:
  StandinModels files;
  Window window;
  // After the files and the window: the servers stop first.
  TLocalModels models{window.Hooks(), JoinPath(files.Folder(), "tools") + Sep()};

  // A role object for the stand-in on a free port.
  Json Role(const std::string& model) {
    // Each role gets its own free loopback port, so the default port passed by Ensure goes unused.
    Json role = Json::MakeObject();
    role["modelPath"] = model;
    role["port"] = FreeLoopbackPort();
    return role;
  }
  std::string Ensure(const Json& role, TLlamaServer& server, bool start = true) {
    // 4096 is the context every role gets unless it sets "ctx".
    return models.EnsureRoleServer(role, window.settings, server, 8090, 4096, start);
  }
};

}  // namespace

TEST_F(LocalModelsTest, ResolvesARoleFromItsSettings) {
  window.settings["llamaExe"] = files.exe;
  const std::string configured = files.Model("configured.gguf", "{}");
  // The upper-case ".GGUF" checks that the model-file suffix matches in any case.
  const std::string named = files.Model(JoinPath("vision", "Model-Q4.GGUF"), "{}");
  files.Model(JoinPath("vision", "Aux-MMPROJ-f16.gguf"), "{}");
  // Contains "mmproj" but is not a .gguf file, so ProjectorBeside must skip it.
  ASSERT_TRUE(WriteFileAtomic(files.Path(JoinPath("vision", "mmproj-notes.txt")), "x").ok());
  Json role = Role(configured);
  const int port = static_cast<int>(role["port"].AsInt());
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";

  // Without a start: the URL only.
  EXPECT_EQ(Ensure(role, models.Brain(), false), url);
  EXPECT_FALSE(models.Brain().HasProcess());

  // A model name that is itself a model file wins, with the projector beside it.
  role["model"] = "  " + named + " ";
  // Lower-cased, so the remembered unlockable model must still match the real path.
  role["noMlockFor"] = AsciiLower(named);
  EXPECT_EQ(Ensure(role, models.Brain()), url);
  TLlamaServerSettings running = models.Brain().Settings();
  EXPECT_EQ(running.ModelPath, named);
  EXPECT_EQ(running.MmprojPath, files.Path(JoinPath("vision", "Aux-MMPROJ-f16.gguf")));
  EXPECT_EQ(running.Ctx, 4096);
  EXPECT_EQ(running.GpuLayers, -1);
  EXPECT_TRUE(running.NoMlock);  // the model is remembered as one that cannot be locked (any case)
  // The server is healthy before its process id is taken, so the next calls are judged against a
  // settled server.
  ASSERT_TRUE(models.Brain().WaitHealthy(60'000));

  // Only the extra arguments changed: it keeps running.
  const uint32_t id = models.Brain().ProcessId();
  // The arguments are not among the compared settings, so the same process must keep running.
  role["args"] = "--jinja";
  EXPECT_EQ(Ensure(role, models.Brain()), url);
  EXPECT_EQ(models.Brain().ProcessId(), id);
  // The context changed: it is stopped, and started again when asked to.
  role["ctx"] = 2048;
  EXPECT_EQ(Ensure(role, models.Brain(), false), url);
  EXPECT_FALSE(models.Brain().IsRunning());
  EXPECT_EQ(Ensure(role, models.Brain()), url);
  EXPECT_EQ(models.Brain().Ctx(), 2048);
  EXPECT_EQ(models.Brain().Settings().ExtraArgs, "--jinja");
  EXPECT_TRUE(window.notes.empty());
}

// The rows walk the threshold. Below 3584 the projector stays on the processor; at 3584 it does
// not. An unknown size (0) needs "mmprojCpu", and without a projector the flag never appears.
TEST_F(LocalModelsTest, KeepsTheProjectorOffSmallGraphicsCards) {
  window.settings["llamaExe"] = files.exe;
  const std::string model = files.Model("brain.gguf", "{}");
  const std::string projector = files.Model("brain-mmproj.gguf", "{}");
  struct Case {
    int64_t vram;
    bool mmprojCpu;
    bool withProjector;
    const char* expected;
  } cases[] = {
      {2048, false, true, "--temp 0 --no-mmproj-offload"},
      {3584, false, true, "--temp 0"},
      {0, false, true, "--temp 0"},
      {0, true, true, "--temp 0 --no-mmproj-offload"},
      {2048, false, false, "--temp 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vram) + (c.mmprojCpu ? " mmprojCpu" : "") + (c.withProjector ? " projector" : ""));
    window.vram = c.vram;
    window.settings["mmprojCpu"] = c.mmprojCpu;
    Json role = Role(model);
    role["mmprojPath"] = c.withProjector ? projector : "";
    // Padded so the trimming shows in the expected strings.
    role["args"] = " --temp 0 ";
    ASSERT_NE(Ensure(role, models.Brain()), "");
    EXPECT_EQ(models.Brain().Settings().ExtraArgs, c.expected);
    // Stopped after each row: the extra arguments are not compared, so a running brain would keep
    // the first row's arguments.
    models.Brain().Stop();
  }
}

TEST_F(LocalModelsTest, TellsTheUserWhatKeptTheServerFromStarting) {
  const std::string model = files.Model("brain.gguf", "{}");
  // No model file: no server and nothing to tell (a download brings it).
  EXPECT_EQ(Ensure(Role(files.Path("absent.gguf")), models.Brain()), "");
  EXPECT_TRUE(window.notes.empty());

  // The program is missing (the default place in the tools folder).
  EXPECT_EQ(Ensure(Role(model), models.Brain()), "");
  const std::string exe = JoinPath(files.Folder(), "tools") + Sep() + "llama" + Sep() + "llama-server.exe";
  ASSERT_EQ(window.notes.size(), 1u);
  EXPECT_EQ(window.notes[0], std::string(kStartFailed) + "\r\nChecked: " + exe + "  |  " + model);

  // Another program holds the port.
  window.settings["llamaExe"] = files.exe;
  // Port 0 asks for any free port. The listener keeps it busy while EnsureRoleServer probes it.
  auto holder = ListenLoopback(0);
  ASSERT_TRUE(holder.ok());
  const int taken = (*holder)->LocalPort();
  Json role = Role(model);
  role["port"] = taken;
  EXPECT_EQ(Ensure(role, models.Brain()), "");
  // The port check comes before Start, so no process was created at all.
  EXPECT_FALSE(models.Brain().HasProcess());
  ASSERT_EQ(window.notes.size(), 2u);
  EXPECT_EQ(window.notes[1], PortTakenNote(taken));
  EXPECT_NE(window.notes[1].find(std::to_string(taken)), std::string::npos);
}

TEST_F(LocalModelsTest, StartsTheModelsInOrderAndReportsTheFirstLoad) {
  window.settings["llamaExe"] = files.exe;
  window.grounderLocal = true;
  window.vram = 8192;
  // 8192 total and 2048 free give the expected vramUsedMB of 6144.
  window.freeVram = 2048;
  // The brain fails to lock its model once; the retry loads it.
  const std::string brainModel = files.Model(
      "brain.gguf", R"({"loading_ms": 60000, "startup": {"assert": "addr", "exit": {"code": 1, "at_ms": 3000}}})");
  // The grounder takes 1.5 seconds to load, so there is a real wait on it before the brain's, and
  // both labels appear.
  const std::string grounderModel = files.Model("grounder.gguf", R"({"loading_ms": 1500})");
  const std::string embedderModel = files.Model("embedder.gguf", "{}");
  window.settings["brain"] = Role(brainModel);
  // maxTokens becomes the brain's context, checked as 6000 both on the server and in the ctx fact.
  window.settings["brain"]["maxTokens"] = 6000;
  window.settings["grounder"] = Role(grounderModel);
  window.settings["embedder"] = Role(embedderModel);
  // In its first scenario the brain asserts and exits with code 1 after 3 seconds, while still
  // loading, so only RetryWithoutMlock can bring it up. The swap makes that retry load in 300 ms
  // and log "29/29" as its offload.
  bool swapped = false;
  window.onPump = [&] {
    // Once the brain has said it cannot lock, its next start loads.
    if (!swapped && models.Brain().LogText().find("GGML_ASSERT(addr)") != std::string::npos) {
      StandinModels::SetScenario(brainModel, R"({"loading_ms": 300, "startup": {"offloaded": "29/29"}})");
      swapped = true;
    }
  };
  // Settings applied first: the grounder starts then.
  ASSERT_NE(models.EnsureRoleServer(window.settings["grounder"], window.settings, models.Grounder(), 8092, 8192, true),
            "");

  models.StartLocalModels();

  EXPECT_TRUE(swapped);
  EXPECT_TRUE(models.Grounder().WaitHealthy(1000));
  EXPECT_TRUE(models.Brain().IsRunning());
  // The retry left the brain without mlock, which RunStartup then saved as noMlockFor, once.
  EXPECT_TRUE(models.Brain().NoMlock());
  EXPECT_EQ(models.Brain().Ctx(), 6000);
  EXPECT_EQ(window.settings["brain"]["noMlockFor"].AsString(), brainModel);
  EXPECT_EQ(window.saves, 1);
  // The grounder label, then the brain label, then "off:" once loading ends.
  EXPECT_EQ(window.labels, (std::vector<std::string>{"on:Grounder model", "on:Brain model", "off:"}));
  EXPECT_EQ(window.stages, (std::vector<std::string>{"loading the brain", "ready"}));

  EXPECT_EQ(window.reports, 1);
  EXPECT_EQ(models.BrainOffload(), "29/29");
  EXPECT_EQ(window.facts["brainGPU"].AsString(), "29/29 iGPU");
  // Positive because the clock is read before the brain is launched.
  EXPECT_GT(window.facts["brainLoadMs"].AsInt(), 0);
  EXPECT_EQ(window.facts["ctx"].AsInt(), 6000);
  EXPECT_EQ(window.facts["vramUsedMB"].AsInt(), 6144);
  EXPECT_EQ(window.facts["ramFreeGB"].AsInt(), 12);
  ASSERT_EQ(window.timeline.size(), 1u);
  EXPECT_TRUE(std::regex_match(window.timeline[0], std::regex(R"(brain ready in \d+ s)"))) << window.timeline[0];

  // The embedder was started without waiting, with its own arguments.
  const TLlamaServerSettings embedder = models.Embedder().Settings();
  EXPECT_EQ(embedder.ModelPath, embedderModel);
  EXPECT_EQ(embedder.Port, window.settings["embedder"]["port"].AsInt());
  EXPECT_EQ(embedder.ExtraArgs, "--embedding --pooling mean -b 2048 -ub 2048");
  ASSERT_TRUE(models.Embedder().WaitHealthy(60'000));
  // It demands this run's key like the chat servers.
  auto refused = SendLocal(embedder.Port, "POST", "/v1/embeddings", R"({"input": "open the notepad"})");
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 401);
  HttpRequest embed;
  embed.method = "POST";
  embed.url = "http://127.0.0.1:" + std::to_string(embedder.Port) + "/v1/embeddings";
  // The same request with this run's key as a bearer token gets embeddings.
  embed.headers = {{"Authorization", "Bearer " + LocalServerKey()}};
  embed.body = R"({"input": "open the notepad"})";
  auto vectors = HttpSend(embed);
  ASSERT_TRUE(vectors.ok()) << vectors.error();
  EXPECT_EQ(vectors->status, 200) << vectors->body;

  // Once per run: the next start-up reports nothing again, and leaves running servers alone.
  const uint32_t brainId = models.Brain().ProcessId();
  window.facts.clear();
  models.StartLocalModels();
  EXPECT_EQ(window.reports, 1);
  // firstLoadReported_ suppresses every fact on the second pass.
  EXPECT_TRUE(window.facts.empty());
  EXPECT_EQ(models.Brain().ProcessId(), brainId);
  EXPECT_EQ(window.saves, 1);
}

TEST_F(LocalModelsTest, FirstLoadReportOfABrainThatDidNotStart) {
  window.settings["llamaExe"] = files.exe;
  // Not downloaded yet: said only while no download is on its way.
  window.settings["brain"] = Role(files.Path("later.gguf"));
  // While a download runs, the missing model is not reported at all.
  window.downloading = true;
  models.StartLocalModels();
  EXPECT_TRUE(window.facts.empty());
  window.downloading = false;
  models.StartLocalModels();
  // No hardware report yet: it is still owed once the model exists.
  EXPECT_EQ(window.facts["brainGPU"].AsString(), "not downloaded");
  EXPECT_EQ(window.reports, 0);

  // This model fails to load and exits 300 ms in, long before its 60-second load would finish.
  window.settings["brain"] = Role(files.Model("broken.gguf", R"({"startup": {"failed_to_load": true,
      "exit": {"code": 1, "at_ms": 300}}, "loading_ms": 60000})"));
  models.StartLocalModels();
  EXPECT_FALSE(models.Brain().IsRunning());
  EXPECT_EQ(window.reports, 1);
  EXPECT_EQ(window.facts["brainGPU"].AsString(), "failed to start");
  // The reason comes from the server's log, matched as a model-load failure.
  EXPECT_EQ(window.facts["brainFail"].AsString(), "model failed to load");
  EXPECT_EQ(window.timeline, std::vector<std::string>{"brain failed to start"});
  // Even a failed brain reaches the "ready" stage.
  EXPECT_EQ(window.stages.back(), "ready");
}

TEST_F(LocalModelsTest, AStartUpAskedForWhileOneRunsFollowsIt) {
  window.settings["llamaExe"] = files.exe;
  window.settings["brain"] = Role(files.Model("brain.gguf", R"({"loading_ms": 1000})"));
  int nested = 0;
  // Only the first pump starts a nested call, which must only set the flag; any later pump does
  // nothing.
  window.onPump = [&] {
    if (nested++ == 0) models.StartLocalModels();
  };
  models.StartLocalModels();
  // Two full passes, one after the other, with no interleaving.
  EXPECT_EQ(window.stages,
            (std::vector<std::string>{"loading the brain", "ready", "loading the brain", "ready"}));
}

TEST_F(LocalModelsTest, RestartsACrashedBrainFromTheTaskThread) {
  // Makes the test thread the main thread, so the task thread's RestartServers is handed to it.
  ASSERT_TRUE(InitMainThread().ok());
  window.settings["llamaExe"] = files.exe;
  // A folder that does not exist yet, so MakeFolders has to create it.
  window.appData = JoinPath(files.Folder(), "Quavel AI");
  // The first reply logs a fatal error line with a full path and exits with code 9.
  const std::string model = files.Model(
      "brain.gguf", R"({"replies": [{"log": ["fatal error in C:\\src\\ggml-cuda.cu"], "exit": 9}]})");
  window.settings["brain"] = Role(model);
  const int port = static_cast<int>(window.settings["brain"]["port"].AsInt());
  std::thread::id applyThread;
  // Records the thread, then does what applying the settings does for a local brain: resolves the
  // brain without starting it.
  window.onApply = [&] {
    applyThread = std::this_thread::get_id();
    // What applying the settings does for a local brain.
    models.EnsureRoleServer(window.settings["brain"], window.settings, models.Brain(), 8090, 4096, false);
  };
  models.StartLocalModels();
  ASSERT_TRUE(models.Brain().IsRunning());
  // A running brain is not restarted.
  EXPECT_FALSE(models.RestartCrashedBrain());  // it runs

  // Without this run's key the server refuses; with it, the question crashes it.
  HttpRequest chat;
  chat.method = "POST";
  chat.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  chat.body = R"({"messages": [{"role": "user", "content": "go"}]})";
  auto refused = HttpSend(chat);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 401);
  chat.headers = {{"Authorization", "Bearer " + LocalServerKey()}};
  // The request fails because the server exits while answering.
  EXPECT_FALSE(HttpSend(chat).ok());
  ASSERT_TRUE(WaitUntilEnded(models.Brain()));
  // Saved to prove that the restart launched a new process.
  const uint32_t crashedId = models.Brain().ProcessId();

  std::atomic<bool> done{false};
  bool restarted = false;
  std::thread task([&] {
    restarted = models.RestartCrashedBrain();
    done = true;
  });
  const std::thread::id taskId = task.get_id();
  while (!done) PumpMainThread(20);
  task.join();
  ShutdownMainThread();

  EXPECT_TRUE(restarted);
  EXPECT_TRUE(models.Brain().IsRunning());
  EXPECT_NE(models.Brain().ProcessId(), crashedId);
  // Only the restart applied the settings, once.
  EXPECT_EQ(window.applies, 1);
  EXPECT_EQ(applyThread, std::this_thread::get_id());  // the restart ran on the main thread
  EXPECT_NE(applyThread, taskId);
  EXPECT_EQ(window.taskErrors,
            std::vector<std::string>{"The AI model stopped unexpectedly. Starting it again, once, and carrying on."});
  // The exit code 9 appears as eight hex digits, with the path reduced to the file name.
  const std::string reason = "exit 0x00000009: fatal error in ggml-cuda.cu";
  EXPECT_EQ(window.facts["brainFail"].AsString(), reason);
  const std::string crashLog = ReadFileBytes(JoinPath(window.appData, "brain-crash.log")).value_or("");
  // The file starts with the fixed stamp, two spaces, the reason and CRLF.
  EXPECT_EQ(crashLog.rfind("2026-12-14 09:05:07  " + reason + "\r\n", 0), 0u) << crashLog;
  // The log itself is kept with its full path.
  EXPECT_NE(crashLog.find("fatal error in C:\\src\\ggml-cuda.cu"), std::string::npos);  // the log as written

  // An online brain has no server to restart.
  window.brainLocal = false;
  models.Brain().Stop();
  // brainIsLocal is false, so nothing is applied and no restart happens.
  EXPECT_FALSE(models.RestartCrashedBrain());
  EXPECT_EQ(window.applies, 1);
}

TEST_F(LocalModelsTest, FreesGraphicsMemoryOnlyWhenAJobNeedsIt) {
  window.settings["llamaExe"] = files.exe;
  // 3 MiB of model and 2 MiB of projector: what the brain is taken to use when
  // the free memory cannot be measured.
  const std::string model = files.Model("brain.gguf", "{}", 3u << 20);
  const std::string projector = files.Model("brain-mmproj.gguf", "{}", 2u << 20);
  Json role = Role(model);
  role["mmprojPath"] = projector;
  ASSERT_NE(Ensure(role, models.Brain()), "");

  struct Case {
    const char* name;
    int64_t vram;
    std::optional<int64_t> freeVram;
    int64_t needed;
    bool stops;
  } cases[] = {
      {"no graphics card", 0, std::nullopt, 1, false},
      {"room enough (measured)", 8192, 4000, 4000, false},
      {"room enough (estimated)", 7, std::nullopt, 2, false},
      {"too little room (estimated)", 6, std::nullopt, 2, true},
      {"brain already stopped", 8192, 0, 4000, false},
  };
  // The rows run in order on one brain. The estimated rows give 7 - 5 = 2 free, enough for 2, and
  // 6 - 5 = 1, too little, so the brain stops. The last row then finds the brain stopped and
  // returns false even with 0 free.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.vram = c.vram;
    window.freeVram = c.freeVram;
    EXPECT_EQ(models.FreeVramForJob(c.needed), c.stops);
    // The brain is running after every row except the one that stops it and the row after that.
    EXPECT_EQ(models.Brain().IsRunning(), !c.stops && std::string(c.name) != "brain already stopped");
    if (c.stops) {
      // A stop asked for here leaves no failure reason, unlike a crash.
      EXPECT_EQ(models.Brain().FailureReason(), "");  // stopped, not crashed
    }
  }
}
