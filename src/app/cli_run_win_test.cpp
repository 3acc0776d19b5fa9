// "agent-cli.exe run" as a script would use it, on the test bed's desktop: a
// scripted brain (the model-server stand-in on loopback, set up as an online
// provider in the agent folder's settings) opens Notepad and says done; a
// brain that cannot be reached ends the run with its own exit code and a
// reason a person can read.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/task_loop_fixture.h"
#include "app/cli_run.h"
#include "app/notepad_test_support_win.h"
#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "model_server/model_server.h"
#include "testing/paint_window_client.h"

namespace {

// An agent folder of our own: the shipped texts and skills, and settings
// whose brain is at `brainUrl`.
std::string MakeAgentFolder(const ScratchFolder& scratch, const std::string& brainUrl) {
  const std::string folder = JoinPath(scratch.path(), "agent");
  std::filesystem::copy(std::filesystem::u8path(AGENT_DATA_DIR), std::filesystem::u8path(folder),
                        std::filesystem::copy_options::recursive);
  Json settings = Json::MakeObject();
  settings["brain"]["provider"] = "OpenAI";
  settings["brain"]["model"] = "vision-brain";
  settings["brain"]["apiKey"] = "";
  settings["brain"]["baseURL"] = brainUrl;
  settings["grounderSameAsBrain"] = true;
  EXPECT_TRUE(WriteFileAtomic(JoinPath(folder, "config.json"), settings.Dump(2)).ok());
  return folder;
}

// A rule over the whole request (the screen notes say what is in front).
std::string InFrontRule(const std::string& title, const std::string& actions) {
  return R"({"contains": [)" + Json("In front: \"" + title + "\"").Dump() +
         R"(], "scope": "request", "content_json": )" + actions + "}";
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
  std::string sideRules = SideRules("Open Notepad.");
  sideRules.pop_back();  // the task's own rule joins the side questions' list
  const std::string rules =
      sideRules + "," +
      InFrontRule("Untitled - Notepad", R"([{"action":"chat","value":"done","text":"Notepad is open."}])") + "]";
  auto scenario = ParseScenario(R"({"replies": [{"content_json": [{"action":"window","value":"Notepad"}]}],
      "rules": )" + rules + R"(, "default": {"content_json": [{"action":"wait","value":"300"}]}})");
  ASSERT_TRUE(scenario.ok()) << scenario.error();
  StandinOptions standin;
  standin.port = 0;
  standin.model = "vision-brain";
  ModelServerStandin server(standin, *scenario, StandinHooks{});
  auto port = server.Start();
  ASSERT_TRUE(port.ok()) << port.error();

  // A port nobody listens on: bound, then let go.
  int closedPort = 0;
  {
    ModelServerStandin gone(standin, DefaultScenario(), StandinHooks{});
    auto bound = gone.Start();
    ASSERT_TRUE(bound.ok()) << bound.error();
    closedPort = *bound;
  }

  struct Case {
    const char* name;
    int port;
    int exitCode;
    const char* result;
    const char* saying;  // a line the run prints
  } cases[] = {
      {"the scripted brain opens Notepad", *port, kRunDone, "done", R"({"kind":"result","text":"done"})"},
      {"an unreachable brain", closedPort, kRunError, "error", R"("kind":"error")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string folder =
        MakeAgentFolder(scratch, "http://127.0.0.1:" + std::to_string(c.port) + "/v1/chat/completions");
    auto run = RunCli({"run", "Open Notepad.", "--agent-folder", folder, "--timeout", "240"});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, c.exitCode) << run->output;
    EXPECT_NE(run->output.find(c.saying), std::string::npos) << run->output;
    EXPECT_NE(run->output.find(std::string(R"({"kind":"result","text":")") + c.result + "\"}"), std::string::npos)
        << run->output;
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
}

TEST(CliRun, NoTaskIsAUsageError) {
  auto run = RunCli({"run"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, kRunBadArguments);
}

}  // namespace
