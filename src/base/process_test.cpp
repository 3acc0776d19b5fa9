#include "base/process.h"
#include "base/scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"

namespace {

std::string Helper() { return SiblingProgramPath("child_helper"); }

std::vector<std::string> HelperWith(std::vector<std::string> steps) {
  steps.insert(steps.begin(), Helper());
  return steps;
}

// cmd.exe ends lines with CR LF; compare texts with plain line breaks.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The pid from a "<word> <pid>" line of the helper's output, or 0.
uint32_t PidAfter(const std::string& output, const std::string& word) {
  const size_t at = output.find(word + " ");
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoul(output.substr(at + word.size() + 1)));
}

// A killed process may take a moment to disappear; the bound only catches hangs.
bool GoneWithin(uint32_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (ProcessExists(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Reads (and drops) output until the pipe ends.
bool OutputEndsWithin(ChildProcess& child, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string ignored;
  while (!child.OutputEnded()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    child.ReadAvailable(ignored);
    child.WaitForActivity(20);
  }
  return true;
}

// Reads into `out` until it holds `text`. A process start may take seconds on
// a loaded machine: time-outs under test are measured from this sign of life
// on, and the bound here only catches a child that never comes up.
bool ReadUntil(ChildProcess& child, std::string_view text, std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || child.OutputEnded()) return false;
    child.ReadAvailable(out);
    child.WaitForActivity(20);
  }
  return true;
}

}  // namespace

TEST(QuoteWindowsArgument, FollowsTheCommandLineRules) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\path\)", R"(C:\path\)"},                           // no quotes: backslashes stay literal
      {R"(C:\dir with space\)", R"("C:\dir with space\\")"},   // doubled before the closing quote
      {R"(a\\"b)", R"("a\\\\\"b")"},                           // 2 backslashes + quote -> 5 + quote
      {R"(\")", R"("\\\"")"},
      {R"(a\b c)", R"("a\b c")"},                              // backslashes not before a quote stay single
      {"日本 語", "\"日本 語\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QuoteWindowsArgument(c.in), c.out);
  }
  EXPECT_EQ(BuildWindowsCommandLine({"prog", "", "x y", "z"}), R"(prog "" "x y" z)");
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  // On Windows the helper reads them back with CommandLineToArgvW.
  const std::vector<std::string> arguments = {
      "", "plain", "two words", "tab\tinside", R"(quote"inside)", R"(C:\trailing\)", R"(C:\with space\)",
      R"(back\\"quote)", R"(\\server\share)", "Grüße 日本語", "&|<>^%PATH%",
  };
  std::vector<std::string> steps = {"args"};
  steps.insert(steps.end(), arguments.begin(), arguments.end());
  auto run = RunProgram(HelperWith(steps));
  ASSERT_TRUE(run) << run.error();
  std::string expected;
  for (const auto& a : arguments) expected += "[" + a + "]\n";
  EXPECT_EQ(run->output, expected);
  EXPECT_EQ(run->exit_code, 0);
}

TEST(Process, OutputAndErrorShareOnePipeAndAreDecoded) {
  struct Case {
    std::vector<std::string> steps;
    std::string output;
  } cases[] = {
      {{"print:out", "err:err", "print:again"}, "out\nerr\nagain\n"},
      {{"hex:4772C3BCC39F6520E697A5"}, "Grüße 日"},  // valid UTF-8 is kept as it is
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto run = RunProgram(HelperWith(c.steps));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->output, c.output);
    EXPECT_FALSE(run->truncated);
  }

  // Bytes that are not UTF-8 come through the console code page: the result is
  // UTF-8 and keeps the plain ASCII around them.
  auto run = RunProgram(HelperWith({"hex:636166E9"}));
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(IsValidUtf8(run->output));
  EXPECT_EQ(run->output.substr(0, 3), "caf");
  EXPECT_GT(run->output.size(), 4u);
}

TEST(Process, ExitCodes) {
  for (const int code : {0, 1, 3, 42, 255}) {
    SCOPED_TRACE(code);
    auto run = RunProgram(HelperWith({"print:x", "exit:" + std::to_string(code)}));
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, code);
    EXPECT_EQ(run->output, "x\n");
    EXPECT_FALSE(run->timed_out);
    EXPECT_FALSE(run->stopped);
  }
}

TEST(Process, StartFailuresNameTheProgram) {
  const std::string missing = (std::filesystem::temp_directory_path() / "no-such-folder" / "no-such-program").string();
  auto run = RunProgram({missing});
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find(missing), std::string::npos) << run.error();
  EXPECT_FALSE(RunProgram({}));
}

TEST(Process, InputIsWrittenThenClosed) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    std::string output;
  } cases[] = {
      {"no input", std::nullopt, ""},
      {"empty", std::string(), ""},
      {"lines", std::string("line 1\nline 2\n"), "line 1\nline 2\n"},
      // Far more than a pipe holds: the child echoes while we still write.
      {"large", std::string(600'000, 'x'), std::string(600'000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.process.input = c.input;
    options.timeout_ms = 60'000;  // a child waiting for input that never ends fails here, not by hanging
    auto run = RunProgram(HelperWith({"stdin", "print:end"}), options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->output, c.output + "end\n");
  }
}

TEST(Process, OutputIsCappedWhileTheChildRunsToItsEnd) {
  RunOptions options;
  options.output_limit = 1000;
  auto run = RunProgram(HelperWith({"fill:300000", "print:done", "exit:4"}), options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->truncated);
  EXPECT_EQ(run->output.size(), 1000u);
  EXPECT_EQ(run->output.substr(0, 10), "0123456789");
  EXPECT_EQ(run->exit_code, 4);  // it was not blocked on a full pipe

  // A cut inside a character drops the partial character rather than
  // decoding the whole output as a code page.
  options.output_limit = 2;
  run = RunProgram(HelperWith({"hex:61C3A9C3A9"}), options);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->truncated);
  EXPECT_EQ(run->output, "a");
}

TEST(Process, WorkingFolderAndEnvironment) {
  ScratchFolder folder;
  RunOptions options;
  options.process.working_folder = folder.path();
  options.process.extra_environment = {"AGENT_TEST_VALUE=hello there"};
  auto run = RunProgram(HelperWith({"cwd", "env:AGENT_TEST_VALUE", "env:PATH"}), options);
  ASSERT_TRUE(run) << run.error();
  const std::string output = WithoutCarriageReturns(run->output);
  const size_t first = output.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_TRUE(std::filesystem::equivalent(output.substr(0, first), ScratchFolder::FsPath(folder.path()))) << output;
  const size_t second = output.find('\n', first + 1);
  EXPECT_EQ(output.substr(first + 1, second - first - 1), "hello there");
  EXPECT_NE(output.substr(second + 1), "(unset)\n");  // the rest of the environment is still there
}

TEST(MergeEnvironment, ReplacesOrAdds) {
  const std::vector<std::string> current = {"=C:=C:\\work", "Path=C:\\bin", "HOME=/root"};
  EXPECT_EQ(MergeEnvironment(current, {"PATH=D:\\x;C:\\bin", "NEW=1"}, /*ignore_case=*/true),
            (std::vector<std::string>{"=C:=C:\\work", "PATH=D:\\x;C:\\bin", "HOME=/root", "NEW=1"}));
  EXPECT_EQ(MergeEnvironment(current, {"PATH=x", "HOME=/home/a"}, /*ignore_case=*/false),
            (std::vector<std::string>{"=C:=C:\\work", "Path=C:\\bin", "HOME=/home/a", "PATH=x"}));
}

TEST(Process, TimeOutKillsTheWholeTreeAndReturnsPromptly) {
  auto child = ChildProcess::Start(HelperWith({"grandchild:60000", "print:waiting", "sleep:60000"}));
  ASSERT_TRUE(child) << child.error();
  std::string first;  // the grandchild's pid, and maybe more
  ASSERT_TRUE(ReadUntil(*child, "\n", first)) << first;
  const uint32_t grandchild = PidAfter(first, "grandchild");
  ASSERT_NE(grandchild, 0u) << first;

  RunOptions options;
  options.timeout_ms = 300;
  const auto started = std::chrono::steady_clock::now();
  const RunResult run = CollectOutput(*child, options);
  // The tree sleeps for a minute: returning well before shows nothing waited on it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(run.timed_out);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(run.exit_code, 1);
  // The output so far is kept.
  EXPECT_NE((first + run.output).find("waiting\n"), std::string::npos) << first << run.output;
  EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(20)));
}

TEST(Process, AChildThatNeverStopsWritingStillTimesOut) {
  auto child = ChildProcess::Start(HelperWith({"flood"}));
  ASSERT_TRUE(child) << child.error();
  std::string first;
  ASSERT_TRUE(ReadUntil(*child, "7", first)) << first;
  RunOptions options;
  options.timeout_ms = 300;
  options.output_limit = 1000;
  const RunResult run = CollectOutput(*child, options);
  EXPECT_TRUE(run.timed_out);
  EXPECT_TRUE(run.truncated);
  EXPECT_EQ(run.output, std::string(1000, '7'));
}

TEST(Process, StopFlagKillsTheTree) {
  // The flag rises from the waiting callback, and from another thread.
  for (const bool from_thread : {false, true}) {
    SCOPED_TRACE(from_thread ? "from another thread" : "from the waiting callback");
    auto child = ChildProcess::Start(HelperWith({"grandchild:60000", "sleep:60000"}));
    ASSERT_TRUE(child) << child.error();
    std::string first_line;  // the grandchild's pid, read before the run is collected
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (first_line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      child->ReadAvailable(first_line);
      child->WaitForActivity(50);
    }
    const uint32_t grandchild = PidAfter(first_line, "grandchild");
    ASSERT_NE(grandchild, 0u) << first_line;

    std::atomic<bool> stop{false};
    int waits = 0;
    RunOptions options;
    options.stop = &stop;
    options.while_waiting = [&] {
      if (++waits >= 3 && !from_thread) stop = true;
    };
    std::thread raiser;
    if (from_thread) {
      raiser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
      });
    }
    const RunResult run = CollectOutput(*child, options);
    if (raiser.joinable()) raiser.join();
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_GE(waits, 1);
    EXPECT_TRUE(GoneWithin(child->Id(), std::chrono::seconds(20)));
    EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(20)));
  }
}

TEST(Process, CommandsRunThroughTheInterpreterExactlyAsGiven) {
  // A copy of the helper in a folder whose name has spaces, quoted as a person would.
  ScratchFolder folder;
  const std::filesystem::path helper = std::filesystem::path(Helper());
  const std::filesystem::path copy = ScratchFolder::FsPath(folder.path()) / "with space" / helper.filename();
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(helper, copy);
  const std::string quoted = "\"" + copy.string() + "\"";

  struct Case {
    std::string command;
    std::string output;
    int exit_code;
  } cases[] = {
      {"echo a&&echo b", "a\nb\n", 0},
      {quoted + " args \"x y\" z", "[x y]\n[z]\n", 0},
      {quoted + " print:one && " + quoted + " exit:7", "one\n", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    RunOptions options;
    options.timeout_ms = 60'000;
    auto run = RunCommand(c.command, options);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(WithoutCarriageReturns(run->output), c.output);
    EXPECT_EQ(run->exit_code, c.exit_code);
  }
}

TEST(ChildProcess, ReadIncrementallyFromAnotherThreadThenKilled) {
  auto child = ChildProcess::Start(HelperWith({"grandchild:60000", "print:ready", "sleep:60000"}));
  ASSERT_TRUE(child) << child.error();
  std::string output;
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      child->ReadAvailable(output);
      child->WaitForActivity(50);
    }
  });
  reader.join();
  ASSERT_NE(output.find("ready\n"), std::string::npos) << output;
  EXPECT_TRUE(child->IsRunning());  // the output came while the child still ran
  EXPECT_FALSE(child->ExitCode());
  EXPECT_FALSE(child->Wait(0));
  EXPECT_FALSE(child->OutputEnded());

  child->Kill(1);
  EXPECT_TRUE(child->Wait(20'000));
  EXPECT_FALSE(child->IsRunning());
  EXPECT_EQ(child->ExitCode(), 1);
  // The grandchild held the pipe too; with the tree gone the pipe ends.
  EXPECT_TRUE(OutputEndsWithin(*child, std::chrono::seconds(20)));
  const uint32_t grandchild = PidAfter(output, "grandchild");
  ASSERT_NE(grandchild, 0u) << output;
  EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(20)));
}

TEST(ChildProcess, EndsOnItsOwn) {
  auto child = ChildProcess::Start(HelperWith({"print:bye", "exit:5"}));
  ASSERT_TRUE(child) << child.error();
  EXPECT_TRUE(child->Wait(30'000));
  EXPECT_EQ(child->ExitCode(), 5);
  std::string output;
  child->ReadAvailable(output);
  EXPECT_EQ(output, "bye\n");
  EXPECT_TRUE(OutputEndsWithin(*child, std::chrono::seconds(20)));
}

TEST(ChildProcess, DestroyingARunningChildKillsItsTree) {
  uint32_t child_pid = 0;
  std::string output;
  {
    auto child = ChildProcess::Start(HelperWith({"grandchild:60000", "sleep:60000"}));
    ASSERT_TRUE(child) << child.error();
    child_pid = child->Id();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      child->ReadAvailable(output);
      child->WaitForActivity(50);
    }
  }
  const uint32_t grandchild = PidAfter(output, "grandchild");
  ASSERT_NE(grandchild, 0u) << output;
  EXPECT_TRUE(GoneWithin(child_pid, std::chrono::seconds(20)));
  EXPECT_TRUE(GoneWithin(grandchild, std::chrono::seconds(20)));
}

TEST(ChildProcess, DetachedChildKeepsRunning) {
  ProcessOptions options;
  options.owned = false;
  uint32_t pid = 0;
  {
    auto child = ChildProcess::Start(HelperWith({"sleep:10000"}), options);
    ASSERT_TRUE(child) << child.error();
    pid = child->Id();
    child->Detach();
    EXPECT_FALSE(child->IsRunning());  // no longer ours to watch
  }
  EXPECT_TRUE(ProcessExists(pid));  // ends on its own after its sleep
}

TEST(ChildProcess, ConcurrentStartsDoNotShareTheirPipes) {
  // Long-lived children start on some threads while short ones start on
  // others. Had a long-lived child inherited a short one's pipe, that pipe
  // would stay open after its child ended, until the long-lived ones go.
  std::atomic<bool> shorts_done{false};
  std::atomic<int> long_lived{0};
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      if (t % 2 == 0) {
        std::vector<ChildProcess> children;
        for (int i = 0; i < 5 && !shorts_done; ++i) {
          auto child = ChildProcess::Start(HelperWith({"sleep:60000"}));
          if (!child) {
            failures[t] = child.error();
            break;
          }
          children.push_back(std::move(child).value());
          ++long_lived;
        }
        while (!shorts_done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;  // killed as they go out of scope
      }
      for (int round = 0; round < 8; ++round) {
        auto child = ChildProcess::Start(HelperWith({"print:short"}));
        if (!child) {
          failures[t] = child.error();
          return;
        }
        if (!child->Wait(30'000) || !OutputEndsWithin(*child, std::chrono::seconds(10))) {
          failures[t] = "a short child's pipe stayed open after it ended";
          return;
        }
      }
    });
  }
  for (int t = 1; t < 8; t += 2) threads[t].join();
  shorts_done = true;
  for (int t = 0; t < 8; t += 2) threads[t].join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_GT(long_lived.load(), 0);
}
