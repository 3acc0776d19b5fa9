// The stand-in as a real process, started with the command line our supervisor
// builds for the local brain server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http_client.h"
#include "base/json.h"
#include "base/process.h"
#include "model_server/test_support.h"

namespace {

std::string Output(const std::string& path) { return ReadTextFile(path).value_or(""); }

// The stand-in program with its merged output collected as it comes.
struct RunningStandin {
  ChildProcess child;
  std::string output;

  const std::string& Output() {
    child.ReadAvailable(output);
    return output;
  }
  // The exit code once the program has ended and its output is read to the end.
  Result<int> Wait(int timeout_ms) {
    if (!child.Wait(timeout_ms)) return MakeError("the stand-in still runs after " + std::to_string(timeout_ms) + " ms");
    WaitFor([&] {
      child.ReadAvailable(output);
      return child.OutputEnded();
    });
    return child.ExitCode().value_or(-1);
  }
};

Result<RunningStandin> StartStandin(std::vector<std::string> args) {
  args.insert(args.begin(), SiblingProgramPath("model-server-standin"));
  auto child = ChildProcess::Start(args);
  if (!child) return Error{child.error()};
  return RunningStandin{std::move(*child), {}};
}

// The port from "main: HTTP server is listening, hostname: 127.0.0.1, port: N, ...".
int ListeningPort(const std::string& output) {
  const std::string marker = "hostname: 127.0.0.1, port: ";
  const size_t at = output.find(marker);
  if (at == std::string::npos) return 0;
  return std::atoi(output.c_str() + at + marker.size());
}

std::vector<std::string> SupervisorArgs(const std::string& model) {
  return {"--model", model, "--host", "127.0.0.1", "--port", "0", "-ngl", "auto", "-c", "4096",
          "--flash-attn", "auto", "--load-mode", "mlock", "--reasoning-budget-message",
          " (Thinking time is up. Write the next actions now, in the required format, from the plan so far.)",
          "-lv", "4"};
}

}  // namespace

TEST(StandinProgram, ServesAndCrashesOnCue) {
  TempFolder folder;
  const std::string model = folder.Write("brain.gguf", "not really a model");
  // Found beside the model file: the supervisor's command line stays untouched.
  folder.Write("brain.gguf.scenario.json", R"({"loading_ms": 200, "startup": {"offloaded": "33/33"},
      "replies": [{"content": "hello from the stand-in"}, {"log": ["worker crashed"], "exit": 7}]})");
  const std::string record = folder.File("record.jsonl");
  std::vector<std::string> args = SupervisorArgs(model);
  args.insert(args.end(), {"--record", record});

  auto process = StartStandin(args);
  ASSERT_TRUE(process.ok()) << process.error();
  int port = 0;
  ASSERT_TRUE(WaitFor([&] { return (port = ListeningPort(process->Output())) > 0; })) << process->Output();
  ASSERT_TRUE(WaitFor([&] {
    auto health = SendLocal(port, "GET", "/health");
    return health.ok() && health->status == 200;
  }));
  EXPECT_NE(process->Output().find("load_tensors: offloaded 33/33 layers to GPU"), std::string::npos);

  const std::string chat = R"({"messages": [{"role": "user", "content": "hi"}]})";
  auto reply = SendLocal(port, "POST", "/v1/chat/completions", chat);
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto body = Json::Parse(reply->body);
  ASSERT_TRUE(body.ok()) << reply->body;
  EXPECT_EQ((*body)["choices"].At(0)["message"]["content"].AsString(), "hello from the stand-in");

  EXPECT_FALSE(SendLocal(port, "POST", "/v1/chat/completions", chat).ok());
  auto code = process->Wait(20'000);
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 7);
  EXPECT_NE(process->output.find("worker crashed"), std::string::npos);
  EXPECT_NE(Output(record).find(R"("path":"/v1/chat/completions")"), std::string::npos);
}

TEST(StandinProgram, MissingModelFailsWhileLoading) {
  TempFolder folder;
  auto process = StartStandin(SupervisorArgs(folder.File("absent.gguf")));
  ASSERT_TRUE(process.ok()) << process.error();
  auto code = process->Wait(20'000);
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 1);
  EXPECT_NE(process->output.find("failed to load model"), std::string::npos) << process->output;
}
