// The real llama-server.exe (built by scripts/setup into its cache, linked
// under .cache/real) with the tiny random-weight model, supervised by
// TLlamaServer and TLocalModels under Wine. Without the program or the model
// every test reports itself skipped and says why.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"
#include "base/socket.h"
#include "base/text.h"
#include "base/win_include.h"
#include "models/llama_server.h"
#include "models/local_models.h"
#include "models/local_server_key.h"
#include "model_server/test_support.h"

namespace {

// Turns every forward slash into a backslash, so the folder supplied by the build joins cleanly
// with the backslash suffixes below; "a/b/c" becomes "a\b\c".
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Bounds that only catch a hang.
constexpr int kHangMs = 120'000;

// AGENT_REAL_PROGRAMS is defined by the build, and both paths below are fixed suffixes under it
// that MissingRealServer checks before any test uses them.
const std::string kRealFolder = WindowsPath(AGENT_REAL_PROGRAMS);
const std::string kServerExe = kRealFolder + "\\llama\\llama-server.exe";
const std::string kTinyModel = kRealFolder + "\\models\\tiny-llama.gguf";

// The reason to skip, or "" when the real server and its model are here.
std::string MissingRealServer() {
  // The program is checked before the model, so when both are absent the message names only the
  // program.
  for (const std::string& path : {kServerExe, kTinyModel}) {
    if (!FileExists(path)) {
      return path + " is missing: scripts/setup builds llama-server.exe (10-20 minutes, once per machine) and "
                    "the tiny model into its cache unless AGENT_SKIP_REAL_PROGRAMS=1 is set, or its build failed "
                    "(see the setup output)";
    }
  }
  return {};
}

// The if-with-initializer keeps the reason scoped to the check, GTEST_SKIP returns from the test
// body, and the caller's trailing semicolon completes the streamed statement.
#define SKIP_WITHOUT_REAL_SERVER()                                      \
  if (const std::string missing = MissingRealServer(); !missing.empty()) \
  GTEST_SKIP() << missing

// Exit code 1 is what AKilledBrainIsRestarted expects at the start of the failure reason ("exit
// 0x00000001"). The wait of up to 30 seconds lets the process end before the caller polls
// IsRunning. An ASSERT failure here returns only from this helper, not from the test.
void KillProcess(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(process, nullptr) << "OpenProcess " << pid << ": " << GetLastError();
  EXPECT_TRUE(TerminateProcess(process, 1));
  WaitForSingleObject(process, 30'000);
  CloseHandle(process);
}

// A 1 x 1 PNG.
const char* const kPixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

}  // namespace

TEST(RealLlamaServer, LoadsThenServesAStreamedChat) {
  SKIP_WITHOUT_REAL_SERVER();
  const int port = FreeLoopbackPort();
  TLlamaServer server;
  ASSERT_TRUE(server.Start(kServerExe, kTinyModel, "", port, -1, 4096, ""));

  // Until the model is loaded the server answers 503 "Loading model"; the
  // tiny model loads fast, so the phase may be over before the first answer.
  std::vector<HttpResponse> answers;
  // Every answer that arrives is kept, and polling stops at the first 200, so answers ends with
  // that healthy reply and any earlier entries are loading replies.
  ASSERT_TRUE(WaitFor([&] {
    auto health = SendLocal(port, "GET", "/health");
    if (health.ok()) answers.push_back(*health);
    return health.ok() && health->status == 200;
  }, kHangMs)) << server.LogText();
  int loadingAnswers = 0;
  for (const HttpResponse& answer : answers) {
    if (answer.status == 200) continue;
    ++loadingAnswers;
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("Loading model"), std::string::npos) << answer.body;
  }
  // The count is recorded in the test's result output rather than asserted, since zero loading
  // answers is a valid outcome when the load is fast.
  RecordProperty("loading_answers", loadingAnswers);
  auto healthy = Json::Parse(answers.back().body);
  ASSERT_TRUE(healthy.ok()) << answers.back().body;
  EXPECT_EQ((*healthy)["status"].AsString(), "ok");
  // After a 200 from /health, the supervisor's own health wait is expected to succeed as well.
  EXPECT_TRUE(server.WaitHealthy(60'000));
  auto listed = SendLocal(port, "GET", "/v1/models");
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->status, 200);

  // A streamed chat through our own HTTP client.
  std::vector<Json> chunks;
  bool done = false;
  // Returning true keeps the stream going. The "[DONE]" sentinel only sets done, and any other
  // event that fails to parse as JSON fails the test without stopping the read.
  SseParser parser([&](const SseEvent& event) {
    if (event.data == "[DONE]") {
      done = true;
    } else if (auto chunk = Json::Parse(event.data); chunk.ok()) {
      chunks.push_back(*chunk);
    } else {
      ADD_FAILURE() << "not JSON: " << event.data;
    }
    return true;
  });
  // max_tokens 6 with a fixed seed bounds the reply, so the checks below expect finish_reason
  // "length" and completion_tokens 6. include_usage is what asks for a usage object on the final
  // chunk.
  const std::string chat = R"({"messages": [{"role": "user", "content": "Say something."}], "stream": true,
      "max_tokens": 6, "seed": 7, "stream_options": {"include_usage": true}})";
  // The body is handed to the SSE parser through this callback, so chunks and done are filled by
  // the time the status is checked.
  auto streamed = SendLocal(port, "POST", "/v1/chat/completions", chat,
                           [&](std::string_view bytes) { return parser.Feed(bytes); });
  ASSERT_TRUE(streamed.ok()) << streamed.error();
  EXPECT_EQ(streamed->status, 200);
  // There must be at least three chunks: the first must carry the assistant role and the last the
  // usage counts.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_TRUE(done);
  EXPECT_EQ(chunks.front()["choices"].At(0)["delta"]["role"].AsString(), "assistant");
  std::string text;
  std::string finish;
  // Content deltas are concatenated across chunks. The finish reason is taken from whichever
  // chunks carry it as a string, and the last one wins.
  for (const Json& chunk : chunks) {
    text += chunk["choices"].At(0)["delta"]["content"].AsString();
    if (chunk["choices"].At(0)["finish_reason"].IsString()) finish = chunk["choices"].At(0)["finish_reason"].AsString();
  }
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(IsValidUtf8(text)) << text;
  EXPECT_EQ(finish, "length");  // the tiny model never ends on its own
  EXPECT_EQ(chunks.back()["usage"]["completion_tokens"].AsInt(), 6);

  // A picture for a model without a projector.
  const std::string picture = std::string(R"({"messages": [{"role": "user", "content": [
      {"type": "text", "text": "What is this?"},
      {"type": "image_url", "image_url": {"url": "data:image/png;base64,)") + kPixelPng + R"("}}]}]})";
  // The refusal is checked as a 500 with a named message. FailureReason staying empty shows the
  // supervisor did not count it as a server failure.
  auto refused = SendLocal(port, "POST", "/v1/chat/completions", picture);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 500);
  EXPECT_NE(refused->body.find("image input is not supported"), std::string::npos) << refused->body;
  EXPECT_EQ(server.FailureReason(), "");
}

TEST(RealLlamaServer, TheEmbedderGivesUnitVectors) {
  SKIP_WITHOUT_REAL_SERVER();
  ScratchFolder folder;
  // The hook below hands TLocalModels this object by reference, so the embedder's model path and
  // port come from exactly these settings.
  Json settings = Json::MakeObject();
  settings["llamaExe"] = kServerExe;
  settings["embedder"]["modelPath"] = kTinyModel;
  const int port = FreeLoopbackPort();
  settings["embedder"]["port"] = port;
  TLocalModelsHooks hooks;
  hooks.settings = [&]() -> Json& { return settings; };
  TLocalModels models(hooks, folder.path() + "\\");
  models.StartEmbedder();
  ASSERT_TRUE(models.Embedder().IsRunning());
  ASSERT_TRUE(models.Embedder().WaitHealthy(120'000)) << models.Embedder().LogText();

  // The embedder answers only requests that carry this run's key.
  const std::string texts = R"({"input": ["open the notepad", "close every window"]})";
  // The same body sent without the key must be refused with 401, in contrast to the keyed request
  // below.
  auto refused = SendLocal(port, "POST", "/v1/embeddings", texts);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused->status, 401) << refused->body;
  HttpRequest request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/embeddings";
  request.body = texts;
  // The bearer token comes from LocalServerKey(); only with it does the identical body get a 200.
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + LocalServerKey()}};
  auto answer = HttpSend(request);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_EQ(answer->status, 200) << answer->body;
  auto body = Json::Parse(answer->body);
  ASSERT_TRUE(body.ok());
  ASSERT_EQ((*body)["data"].size(), 2u);
  // Each of the two inputs gives a 64-value vector whose Euclidean length, the square root of the
  // summed squares, must be 1 within 0.001.
  for (const Json& item : (*body)["data"].GetItems()) {
    const Json& vector = item["embedding"];
    EXPECT_EQ(vector.size(), 64u);
    double norm = 0;
    for (const Json& value : vector.GetItems()) norm += value.AsDouble() * value.AsDouble();
    EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-3);
  }
}

TEST(RealLlamaServer, AFileThatIsNoModelFailsToLoad) {
  SKIP_WITHOUT_REAL_SERVER();
  ScratchFolder folder;
  const std::string broken = folder.path() + "\\broken.gguf";
  // 4096 'x' bytes make a file with the model extension but no model content, so loading must
  // fail.
  ASSERT_TRUE(WriteFileAtomic(broken, std::string(4096, 'x')).ok());
  TLlamaServer server;
  ASSERT_TRUE(server.Start(kServerExe, broken, "", FreeLoopbackPort(), -1, 4096, ""));
  EXPECT_FALSE(server.WaitHealthy(120'000));
  // The failure reason is read only after the process has ended, within the hang bound.
  ASSERT_TRUE(WaitFor([&] { return !server.IsRunning(); }, kHangMs));
  EXPECT_EQ(server.FailureReason(), "model failed to load") << server.LogText();
  // A load failure of this kind must not lead to a retry without mlock.
  EXPECT_FALSE(server.RetryWithoutMlock());
}

TEST(RealLlamaServer, AKilledBrainIsRestarted) {
  SKIP_WITHOUT_REAL_SERVER();
  // RestartCrashedBrain runs on a worker thread below while this thread pumps, so the main-thread
  // machinery is set up first and shut down after the join.
  ASSERT_TRUE(InitMainThread().ok());
  ScratchFolder folder;
  Json settings = Json::MakeObject();
  settings["llamaExe"] = kServerExe;
  settings["useRAG"] = false;
  settings["brain"]["modelPath"] = kTinyModel;
  const int port = FreeLoopbackPort();
  settings["brain"]["port"] = port;
  settings["brain"]["maxTokens"] = 4096;
  std::vector<std::string> taskErrors;
  std::string brainFail;
  // The applyConfig hook needs the TLocalModels it belongs to, which exists only after
  // construction; owner is set right after the constructor returns.
  TLocalModels* owner = nullptr;
  TLocalModelsHooks hooks;
  hooks.settings = [&]() -> Json& { return settings; };
  hooks.brainIsLocal = [] { return true; };
  hooks.applyConfig = [&] { owner->EnsureRoleServer(settings["brain"], settings, owner->Brain(), 8090, 16384, false); };
  // Task errors and the brainFail session fact are captured to check that the restart reports the
  // crash once and under its exact reason.
  hooks.postTaskError = [&](const std::string& text) { taskErrors.push_back(text); };
  hooks.sessionFact = [&](const std::string& key, const Json& value) {
    if (key == "brainFail") brainFail = value.AsString();
  };
  hooks.appDataFolder = [&] { return folder.path() + "\\Quavel AI"; };
  TLocalModels models(hooks, folder.path() + "\\");
  owner = &models;

  models.StartLocalModels();
  ASSERT_TRUE(models.Brain().IsRunning()) << models.Brain().LogText();
  auto before = SendLocal(port, "GET", "/health");
  ASSERT_TRUE(before.ok() && before->status == 200);

  // The kill makes the brain exit with code 1, so its failure reason must start with "exit
  // 0x00000001". rfind at position 0 is a starts-with test.
  KillProcess(models.Brain().ProcessId());
  ASSERT_TRUE(WaitFor([&] { return !models.Brain().IsRunning(); }, kHangMs));
  const std::string reason = models.Brain().FailureReason();
  EXPECT_EQ(reason.rfind("exit 0x00000001", 0), 0u) << reason;

  std::atomic<bool> finished{false};
  bool restarted = false;
  // The restart runs on its own thread while this one keeps pumping the main-thread queue until
  // finished is set, so any work the restart hands to the main thread can run.
  std::thread task([&] {
    restarted = models.RestartCrashedBrain();
    finished = true;
  });
  while (!finished) PumpMainThread(20);
  task.join();
  ShutdownMainThread();

  // A successful restart must post exactly one task error, record the same reason as the brainFail
  // fact, and write brain-crash.log under the app data folder. It must also answer /health on the
  // same port again.
  EXPECT_TRUE(restarted);
  EXPECT_EQ(brainFail, reason);
  EXPECT_EQ(taskErrors.size(), 1u);
  EXPECT_TRUE(FileExists(folder.path() + "\\Quavel AI\\brain-crash.log"));
  auto after = SendLocal(port, "GET", "/health");
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->status, 200);
}

TEST(RealLlamaServer, APortAnotherProgramHoldsIsNamed) {
  SKIP_WITHOUT_REAL_SERVER();
  // Port 0 lets the system choose a free port. holder stays open until the end of the test, so
  // that port keeps answering.
  auto holder = ListenLoopback(0);
  ASSERT_TRUE(holder.ok());
  const int taken = (*holder)->LocalPort();

  // The supervisor sees the port answer and says so instead of starting.
  ScratchFolder folder;
  Json settings = Json::MakeObject();
  settings["llamaExe"] = kServerExe;
  Json role = Json::MakeObject();
  role["modelPath"] = kTinyModel;
  role["port"] = taken;
  std::vector<std::string> notes;
  TLocalModelsHooks hooks;
  hooks.showNote = [&](const std::string& text) { notes.push_back(text); };
  TLocalModels models(hooks, folder.path() + "\\");
  // With the port already answering, EnsureRoleServer returns an empty string, shows the single
  // port-taken note and starts no process.
  EXPECT_EQ(models.EnsureRoleServer(role, settings, models.Brain(), 8090, 4096, true), "");
  EXPECT_EQ(notes, std::vector<std::string>{PortTakenNote(taken)});
  EXPECT_FALSE(models.Brain().HasProcess());

  // Started anyway, the server cannot bind, ends, and its last line says why.
  TLlamaServer server;
  // Started directly, without that check, the server must fail to bind, exit with code 1 and leave
  // "couldn't bind" in its log.
  ASSERT_TRUE(server.Start(kServerExe, kTinyModel, "", taken, -1, 4096, ""));
  EXPECT_FALSE(server.WaitHealthy(120'000));
  ASSERT_TRUE(WaitFor([&] { return !server.IsRunning(); }, kHangMs));
  const std::string reason = server.FailureReason();
  EXPECT_EQ(reason.rfind("exit 0x00000001:", 0), 0u) << reason;
  EXPECT_NE(server.LogText().find("couldn't bind"), std::string::npos) << server.LogText();
}
