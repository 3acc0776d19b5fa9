// TLlamaServer driving the model-server stand-in as its server program: the
// same process handling, pipe and health checks as with llama-server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "models/llama_server.h"
#include "models/standin_fixture.h"

namespace {

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// No projector, automatic GPU layers and a 4096 context.
bool StartOn(TLlamaServer& server, const StandinModels& models, const std::string& model, int port,
             const std::string& extraArgs = {}) {
  return server.Start(models.exe, model, "", port, -1, 4096, extraArgs);
}

}  // namespace

TEST(LlamaServerProcess, WaitsForASlowLoaderWithSpacedChecks) {
  StandinModels models;
  const std::string model = models.Model("brain.gguf", R"({"loading_ms": 2500, "startup": {"offloaded": "29/29"}})");
  const std::string record = models.Path("record.jsonl");
  const int port = FreeLoopbackPort();
  TLlamaServer server;
  // The path is quoted so SplitExtraArgs keeps it as one item even if it has spaces.
  ASSERT_TRUE(StartOn(server, models, model, port, "--record \"" + record + "\""));
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(server.ChatURL(), "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions");

  const auto started = std::chrono::steady_clock::now();
  // This check goes at once, because Start set lastCheckMs_ one spacing back. It is counted below,
  // since started was taken before it.
  EXPECT_FALSE(server.WaitHealthy(100));  // the stand-in loads for 2.5 s after its own start
  // While loading every endpoint answers 503 "Loading model" (asked here on
  // another endpoint, so the record's /health lines are the checks' alone).
  Result<HttpResponse> loading = MakeError("no answer yet");
  ASSERT_TRUE(WaitFor([&] { return (loading = SendLocal(port, "GET", "/props")).ok(); }));
  EXPECT_EQ(loading->status, 503);
  EXPECT_NE(loading->body.find("Loading model"), std::string::npos) << loading->body;

  ASSERT_TRUE(server.WaitHealthy(60'000)) << server.LogText();
  const int64_t waitedMs = ElapsedMs(started);
  int checks = 0;
  for (const Json& request : RecordedRequests(record)) checks += request["path"].AsString() == "/health";
  EXPECT_GE(checks, 1);
  // Checks at least 400 ms apart allow at most waitedMs / 400 + 1; for example, 2600 ms allows 7.
  EXPECT_LE(checks, waitedMs / 400 + 1) << "checks closer than 400 ms apart over " << waitedMs << " ms";
  EXPECT_NE(server.LogText().find("offloaded 29/29 layers to GPU"), std::string::npos);
  EXPECT_EQ(server.FailureReason(), "");  // still running
}

TEST(LlamaServerProcess, SaysWhyAServerEndedWhileLoading) {
  // Each exit is delayed a little, so the process surely runs right after its launch.
  struct Case {
    const char* name;
    const char* startup;
    std::string expected;
  } cases[] = {
      {"graphics memory", R"("out_of_memory": "device")", "out of graphics memory"},
      {"host memory", R"("out_of_memory": "host")", "out of memory"},
      {"assertion", R"("assert": "addr")", "ggml-backend.cpp:1862: GGML_ASSERT(addr)"},
      {"model load", R"("failed_to_load": true)", "model failed to load"},
      {"plain exit", R"("log": ["loading C:\\models\\brain.gguf failed early"])",
       "exit 0x00000003: loading brain.gguf failed early"},
  };
  StandinModels models;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads for 60 s but exits at 400 ms, so the exit ends the wait. Only the plain exit
    // uses code 3, which its expected reason shows.
    const std::string model = models.Model(
        std::string(c.name) + ".gguf",
        std::string(R"({"loading_ms": 60000, "startup": {)") + c.startup +
            (std::string(c.name) == "plain exit" ? R"(, "exit": {"code": 3, "at_ms": 400}}})"
                                                 : R"(, "exit": {"code": 1, "at_ms": 400}}})"));
    TLlamaServer server;
    ASSERT_TRUE(StartOn(server, models, model, FreeLoopbackPort()));
    EXPECT_EQ(server.FailureReason(), "");
    // Returns as soon as a drain sees the process gone, long before the 60 s deadline.
    EXPECT_FALSE(server.WaitHealthy(60'000));  // returns once the process has ended
    ASSERT_TRUE(WaitUntilEnded(server));
    // The ended process keeps its object until a stop, and FailureReason needs it.
    EXPECT_TRUE(server.HasProcess());
    EXPECT_EQ(server.FailureReason(), c.expected) << server.LogText();
    // Every log without the lock assertion makes the retry refuse; the next test covers the
    // assertion case.
    if (c.expected.find("GGML_ASSERT(addr)") == std::string::npos) {
      EXPECT_FALSE(server.RetryWithoutMlock());
    }
  }
}

TEST(LlamaServerProcess, RetriesOnceWithoutMemoryLocking) {
  StandinModels models;
  // Fails the memory lock with GGML_ASSERT(addr) and exits 300 ms after the launch.
  const char* lockFails = R"({"loading_ms": 60000, "startup": {"assert": "addr", "exit": {"code": 1, "at_ms": 300}}})";
  const std::string model = models.Model("locked.gguf", lockFails);
  const int port = FreeLoopbackPort();
  TLlamaServer server;
  ASSERT_TRUE(StartOn(server, models, model, port));
  EXPECT_FALSE(server.NoMlock());
  ASSERT_TRUE(WaitUntilEnded(server));

  StandinModels::SetScenario(model, R"({"loading_ms": 100})");
  ASSERT_TRUE(server.RetryWithoutMlock());
  EXPECT_TRUE(server.NoMlock());
  // The retry reused the stored settings, so model and port match the first start.
  EXPECT_EQ(server.ModelPath(), model);
  EXPECT_EQ(server.Port(), port);
  ASSERT_TRUE(server.WaitHealthy(60'000)) << server.LogText();
  EXPECT_FALSE(server.RetryWithoutMlock());  // it runs

  // The same failure again: no second retry, the server stays down.
  server.Stop();
  // Stop keeps NoMlock set, so this start already skips locking and the retry has nothing left to
  // turn off.
  StandinModels::SetScenario(model, lockFails);
  ASSERT_TRUE(StartOn(server, models, model, port));
  ASSERT_TRUE(WaitUntilEnded(server));
  EXPECT_FALSE(server.RetryWithoutMlock());
  EXPECT_FALSE(server.IsRunning());
}

TEST(LlamaServerProcess, ACrashDuringATaskIsDiagnosed) {
  StandinModels models;
  const std::string model =
      models.Model("brain.gguf", R"({"replies": [{"log": ["worker crashed in C:\\gpu\\driver.dll"], "exit": 7}]})");
  TLlamaServer server;
  const int port = FreeLoopbackPort();
  ASSERT_TRUE(StartOn(server, models, model, port));
  ASSERT_TRUE(server.WaitHealthy(60'000));
  // Fails because the server exits while handling the request, logging a path and exiting with
  // code 7.
  EXPECT_FALSE(SendLocal(port, "POST", "/v1/chat/completions", R"({"messages": [{"role": "user", "content": "hi"}]})")
                   .ok());
  ASSERT_TRUE(WaitUntilEnded(server));
  // Code 7 in eight hex digits, with the DLL's folders cut from the last log line.
  EXPECT_EQ(server.FailureReason(), "exit 0x00000007: worker crashed in driver.dll");
  // An ended process makes WaitHealthy return false without waiting out the deadline.
  EXPECT_FALSE(server.WaitHealthy(60'000));
}

TEST(LlamaServerProcess, StopsAndRefusesStartsWithoutFiles) {
  StandinModels models;
  const std::string model = models.Model("brain.gguf", R"({"loading_ms": 0})");
  const int port = FreeLoopbackPort();
  TLlamaServer server;
  server.Stop();  // nothing runs: nothing happens
  EXPECT_FALSE(server.Start(models.Path("absent.exe"), model, "", port, -1, 4096, ""));
  EXPECT_FALSE(server.Start(models.exe, models.Path("absent.gguf"), "", port, -1, 4096, ""));
  EXPECT_FALSE(server.HasProcess());
  // Neither refused start stored settings.
  EXPECT_EQ(server.ModelPath(), "");  // a refused start changes nothing
  EXPECT_FALSE(server.RetryWithoutMlock());  // never started

  ASSERT_TRUE(server.Start(models.exe, model, "", port, 0, 4096, "--jinja"));
  ASSERT_TRUE(server.WaitHealthy(60'000));
  const uint32_t firstId = server.ProcessId();
  EXPECT_NE(firstId, 0u);
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_FALSE(server.HasProcess());
  // Stop reset the process object, so there is no reason to give.
  EXPECT_EQ(server.FailureReason(), "");  // stopped, not failed
  // The settings of the start outlive the stop, and so does the log.
  const TLlamaServerSettings kept = server.Settings();
  EXPECT_EQ(kept.ModelPath, model);
  EXPECT_EQ(kept.Port, port);
  EXPECT_EQ(kept.GpuLayers, 0);
  EXPECT_EQ(kept.ExtraArgs, "--jinja");
  const std::string log = server.TakeLog();
  EXPECT_NE(log.find("model loaded"), std::string::npos) << log;
  EXPECT_EQ(server.TakeLog(), "");

  // The port is free again for the next start.
  ASSERT_TRUE(server.Start(models.exe, model, "", port, 0, 4096, ""));
  EXPECT_NE(server.ProcessId(), firstId);
  EXPECT_TRUE(server.WaitHealthy(60'000)) << server.LogText();
}

TEST(LlamaServerProcess, KeepsTheLastPartOfALongConsoleOutput) {
  StandinModels models;
  std::string lines;
  // 3000 lines of about 110 bytes give roughly 330 KB, more than the 262144-byte limit, so the
  // first lines must fall out.
  for (int i = 0; i < 3000; ++i) {
    lines += std::string(i ? "," : "") + "\"line " + std::to_string(i) + " " + std::string(100, 'x') + "\"";
  }
  const std::string model = models.Model("chatty.gguf", R"({"startup": {"log": [)" + lines + "]}}");
  TLlamaServer server;
  ASSERT_TRUE(StartOn(server, models, model, FreeLoopbackPort()));
  ASSERT_TRUE(server.WaitHealthy(60'000));
  // LogText drains on each call, so this poll also moves the long output into the log.
  ASSERT_TRUE(WaitFor([&] { return server.LogText().find("starting the main loop") != std::string::npos; }));
  const std::string log = server.LogText();
  // The output is all ASCII, so cutting at a character boundary keeps exactly kLogLimit bytes.
  EXPECT_EQ(log.size(), TLlamaServer::kLogLimit);
  EXPECT_NE(log.find("line 2999 "), std::string::npos);
  EXPECT_EQ(log.find("line 0 "), std::string::npos);
}
