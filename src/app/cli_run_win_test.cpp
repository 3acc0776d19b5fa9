// "agent-cli.exe run" as a script would use it, on the test bed's desktop: a
// scripted brain (the model-server stand-in on loopback, set up as an online
// provider in the agent folder's settings) opens Notepad and says done; a
// brain that cannot be reached ends the run with its own exit code and a
// reason a person can read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/task_loop_fixture.h"
#include "app/cli_run.h"
#include "app/notepad_test_support_win.h"
#include "base/files.h"
#include "base/http_client.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "model_server/model_server.h"
#include "testing/paint_window_client.h"

namespace {

// An agent folder of our own: the shipped texts and skills, and `settings`.
std::string MakeAgentFolder(const ScratchFolder& scratch, Json settings) {
  const std::string folder = JoinPath(scratch.path(), "agent");
  std::filesystem::copy(std::filesystem::u8path(AGENT_DATA_DIR), std::filesystem::u8path(folder),
                        std::filesystem::copy_options::recursive);
  settings["grounderSameAsBrain"] = true;
  settings["useRAG"] = false;
  settings["modelsURL"] = "http://127.0.0.1:9/download/agent/models.json";
  EXPECT_TRUE(WriteFileAtomic(JoinPath(folder, "config.json"), settings.Dump(2)).ok());
  return folder;
}

// A rule over the whole request (the screen notes say what is in front).
std::string InFrontRule(const std::string& title, const std::string& actions) {
  return R"({"contains": [)" + Json("In front: \"" + title + "\"").Dump() +
         R"(], "scope": "request", "content_json": )" + actions + "}";
}

// A brain that opens Notepad and says done once it is in front.
std::string NotepadScenario() {
  std::string sideRules = SideRules("Open Notepad.");
  sideRules.pop_back();  // the task's own rule joins the side questions' list
  const std::string rules =
      sideRules + "," +
      InFrontRule("Untitled - Notepad", R"([{"action":"chat","value":"done","text":"Notepad is open."}])") + "]";
  return R"({"replies": [{"content_json": [{"action":"window","value":"Notepad"}]}],
      "rules": )" + rules + R"(, "default": {"content_json": [{"action":"wait","value":"300"}]}})";
}

// A loopback port nobody listens on: bound by a stand-in, then let go.
int FreePort() {
  StandinOptions standin;
  standin.port = 0;
  ModelServerStandin gone(standin, DefaultScenario(), StandinHooks{});
  auto bound = gone.Start();
  EXPECT_TRUE(bound.ok()) << bound.error();
  return bound.ok() ? *bound : 0;
}

// Settings whose brain is the program's own local server on `port`: `exe`
// (the stand-in playing llama-server unless given) with the model file.
Json LocalBrainSettings(const std::string& modelPath, const std::string& name, int port, std::string exe = {}) {
  Json settings = Json::MakeObject();
  settings["brain"]["provider"] = "Internal";
  settings["brain"]["modelPath"] = modelPath;
  settings["brain"]["model"] = name;
  settings["brain"]["port"] = port;
  settings["llamaExe"] = exe.empty() ? SiblingProgramPath("model-server-standin") : exe;
  return settings;
}

// A model file for the stand-in, with its scenario beside it.
std::string StandinModel(const ScratchFolder& folder, const std::string& scenarioJson) {
  const std::string model = JoinPath(folder.path(), "tiny-brain.gguf");
  EXPECT_TRUE(WriteFileAtomic(model, "weights").ok());
  EXPECT_TRUE(WriteFileAtomic(model + ".scenario.json", scenarioJson).ok());
  return model;
}

HttpRequest HealthRequest(int port) {
  HttpRequest health;
  health.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
  health.connect_timeout_ms = 2000;
  return health;
}

Result<RunResult> RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> command{SiblingProgramPath("agent-cli")};
  command.insert(command.end(), args.begin(), args.end());
  RunOptions options;
  options.timeout_ms = 600'000;  // only catches a hang: the run has its own --timeout
  return RunProgram(command, options);
}

TEST(CliRun, TasksEndWithTheirExitCodes) {
  CloseNotepads();
  // The test bed's desktop is black, which no picture may be: a window of
  // another program stands on it, as on any user's screen.
  auto other = paint_window::Client::Start({"--at", "1100", "500", "700", "450", "--title", "Photo viewer"});
  ASSERT_TRUE(other.ok()) << other.error();
  const std::string scenarioJson = NotepadScenario();
  auto scenario = ParseScenario(scenarioJson);
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  StandinOptions standin;
  standin.port = 0;
  standin.model = "vision-brain";
  ModelServerStandin server(standin, *scenario, StandinHooks{});
  auto port = server.Start();
  ASSERT_TRUE(port.ok()) << port.error();

  const int closedPort = FreePort();

  const auto online = [](int at) {
    Json settings = Json::MakeObject();
    settings["brain"]["provider"] = "OpenAI";
    settings["brain"]["model"] = "vision-brain";
    settings["brain"]["apiKey"] = "";
    settings["brain"]["baseURL"] = "http://127.0.0.1:" + std::to_string(at) + "/v1/chat/completions";
    return settings;
  };
  // The program's own local server: the stand-in plays llama-server, its
  // scenario beside the model file.
  ScratchFolder models;
  const std::string model = StandinModel(models, scenarioJson);
  const int localPort = FreePort();
  const auto local = [&](const std::string& modelPath) {
    return LocalBrainSettings(modelPath, "Tiny Brain", localPort);
  };

  struct Case {
    const char* name;
    Json settings;
    int exitCode;
    const char* result;  // "" when the task does not start
    const char* saying;  // a line the run prints
  } cases[] = {
      {"the scripted brain opens Notepad", online(*port), kRunDone, "done", R"({"kind":"result","text":"done"})"},
      {"an unreachable brain", online(closedPort), kRunError, "error", R"("kind":"error")"},
      {"the local server runs the task", local(model), kRunDone, "done",
       R"({"kind":"assistant","text":"Notepad is open."})"},
      {"a local model not downloaded yet", local(JoinPath(models.path(), "missing.gguf")), kRunFailed, "",
       "The local brain model is not downloaded yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string folder = MakeAgentFolder(scratch, c.settings);
    auto run = RunCli({"run", "Open Notepad.", "--agent-folder", folder, "--timeout", "240"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, c.exitCode) << run->output;
    EXPECT_NE(run->output.find(c.saying), std::string::npos) << run->output;
    if (*c.result) {
      EXPECT_NE(run->output.find(std::string(R"({"kind":"result","text":")") + c.result + "\"}"), std::string::npos)
          << run->output;
    }
    // Every line is one JSON object with a kind and a text.
    size_t start = 0;
    while (start < run->output.size()) {
      size_t end = run->output.find('\n', start);
      if (end == std::string::npos) end = run->output.size();
      std::string line = run->output.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (line.empty()) continue;
      auto parsed = Json::Parse(line);
      ASSERT_TRUE(parsed.ok()) << line;
      EXPECT_TRUE((*parsed)["kind"].IsString() && (*parsed)["text"].IsString()) << line;
    }
    if (c.exitCode == kRunDone) {
      EXPECT_NE(FindWindowW(L"Notepad", nullptr), nullptr) << "Notepad did not open";
    }
    CloseNotepads();
  }
  // The local server went with the run.
  EXPECT_FALSE(HttpSend(HealthRequest(localPort)).ok()) << "a server still answers on " << localPort;
}

// The real llama-server with the tiny text-only model: it refuses the screen
// picture, and the run ends with the error code and says why in words a user
// can act on, instead of the server's raw answer.
TEST(CliRun, ARealModelThatCannotSeeEndsWithAReason) {
  std::string real = AGENT_REAL_PROGRAMS;
  for (char& c : real) {
    if (c == '/') c = '\\';
  }
  const std::string exe = real + "\\llama\\llama-server.exe";
  const std::string tiny = real + "\\models\\tiny-llama.gguf";
  for (const std::string& path : {exe, tiny}) {
    if (!FileExists(path)) GTEST_SKIP() << path << " is missing: scripts/setup builds it (see its output)";
  }
  auto other = paint_window::Client::Start({"--at", "1100", "500", "700", "450", "--title", "Photo viewer"});
  ASSERT_TRUE(other.ok()) << other.error();
  ScratchFolder scratch;
  const std::string folder = MakeAgentFolder(scratch, LocalBrainSettings(tiny, "Tiny Llama", FreePort(), exe));
  auto run = RunCli({"run", "Open Notepad.", "--agent-folder", folder, "--timeout", "240"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, kRunError) << run->output;
  EXPECT_NE(run->output.find(R"(The model \"Tiny Llama\" has no VISION)"), std::string::npos) << run->output;
  EXPECT_EQ(run->output.find("Server error"), std::string::npos) << run->output;
}

// A program that dies without any cleanup (killed, crashed) takes its local
// server with it: no model server is left holding memory and a port. While it
// runs, the server answers only callers that know the run's key.
TEST(CliRun, AKilledRunLeavesNoServerBehindAndItsServerWantsAKey) {
  auto other = paint_window::Client::Start({"--at", "1100", "500", "700", "450", "--title", "Photo viewer"});
  ASSERT_TRUE(other.ok()) << other.error();
  const int port = FreePort();
  // A brain that only ever waits keeps the task running until the kill.
  ScratchFolder models;
  const std::string model =
      StandinModel(models, R"({"default": {"content_json": [{"action":"wait","value":"500"}]}})");
  ScratchFolder scratch;
  const std::string folder = MakeAgentFolder(scratch, LocalBrainSettings(model, "Tiny Brain", port));
  auto run = ChildProcess::Start(
      {SiblingProgramPath("agent-cli"), "run", "Open Notepad.", "--agent-folder", folder, "--timeout", "600"});
  ASSERT_TRUE(run.ok()) << run.error();

  const HttpRequest health = HealthRequest(port);
  // The task asks the brain only once the server is healthy.
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (output.find(R"("text":"thinking")") == std::string::npos && run->IsRunning() &&
         std::chrono::steady_clock::now() < deadline) {
    run->WaitForActivity(1000);
    run->ReadAvailable(output);
  }
  ASSERT_NE(output.find(R"("text":"thinking")"), std::string::npos) << output;
  ASSERT_TRUE(HttpSend(health).ok()) << "the local server is not up";
  // Other programs on this computer cannot use it: it demands this run's key.
  HttpRequest chat;
  chat.method = "POST";
  chat.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  chat.body = R"({"messages":[{"role":"user","content":"hi"}]})";
  auto refused = HttpSend(chat);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 401);

  run->Kill();
  bool gone = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!gone && std::chrono::steady_clock::now() < until) {
    gone = !HttpSend(health).ok();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(gone) << "a server still answers on " << port << " after the program was killed";
}

// The local brain dies while it answers: the supervisor starts it again once
// in the task, and the task goes on with it; a brain that dies again ends the
// task with the client's words for it.
TEST(CliRun, ABrainThatDiesMidTaskIsRestartedOnce) {
  auto other = paint_window::Client::Start({"--at", "1100", "500", "700", "450", "--title", "Photo viewer"});
  ASSERT_TRUE(other.ok()) << other.error();
  // Every answer takes a moment and then drops the connection, as a crash does.
  const std::string crashing = R"({"default": {"delay_ms": 10000, "exit": 3}})";
  struct Case {
    const char* name;
    std::string afterRestart;  // the scenario the restarted server reads
    int exitCode;
    const char* saying;
  } cases[] = {
      {"the restarted brain finishes the task", NotepadScenario(), kRunDone, "Notepad is open."},
      {"a brain that dies again ends the task", crashing, kRunError, "I could not reach the AI model server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseNotepads();
    const int port = FreePort();
    ScratchFolder models;
    const std::string model = StandinModel(models, crashing);
    ScratchFolder scratch;
    const std::string folder = MakeAgentFolder(scratch, LocalBrainSettings(model, "Tiny Brain", port));
    auto run = ChildProcess::Start(
        {SiblingProgramPath("agent-cli"), "run", "Open Notepad.", "--agent-folder", folder, "--timeout", "240"});
    ASSERT_TRUE(run.ok()) << run.error();
    // A server that answers its health check has read its scenario; the task's
    // first question reaches it after that and takes seconds to fail, so the
    // one started after the crash reads the new scenario.
    const HttpRequest health = HealthRequest(port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!HttpSend(health).ok() && run->IsRunning() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(HttpSend(health).ok()) << "the local server did not come up";
    ASSERT_TRUE(WriteFileAtomic(model + ".scenario.json", c.afterRestart).ok());
    RunOptions rest;
    rest.timeout_ms = 300'000;  // only catches a hang: the run has its own --timeout
    const RunResult ended = CollectOutput(*run, rest);
    const std::string& output = ended.output;
    EXPECT_EQ(ended.exit_code, c.exitCode) << output;
    EXPECT_NE(output.find(c.saying), std::string::npos) << output;
    const std::string restarting = "Starting it again, once";
    const size_t first = output.find(restarting);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(restarting, first + 1), std::string::npos) << "restarted more than once\n" << output;
    CloseNotepads();
  }
}

TEST(CliRun, NoTaskIsAUsageError) {
  auto run = RunCli({"run"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, kRunBadArguments);
}

}  // namespace
