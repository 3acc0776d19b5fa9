/*
 * Tests the command runner by starting a small helper program as a typed command line. The cases
 * cover how output is collapsed and labelled, how start and explorer commands reach an injected
 * shell-open function, that quoted text reaches the helper as one argument, that a PATH setting
 * goes in front, and how a quiet command moves to the background slot and reports later. Most
 * cases use Patient limits so that each result is complete when RunCommandLine returns. RunCapture
 * is checked on its own, with an argument list, a time-out and a stop flag.
 */
#include "tools/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/process.h"

namespace {

// The helper program, quoted as a person would type it on either system.
std::string Helper(const std::string& steps) {
  // The path is wrapped in double quotes so that a folder with spaces stays one word for the
  // interpreter. For example, Helper("print:hello") gives the quoted path, a space, then
  // print:hello.
  std::string line = "\"";
  line.append(SiblingProgramPath("child_helper")).append("\" ").append(steps);
  return line;
}

// Foreground commands never reach the background slot here, however slow the
// machine is to start them.
TCommandLimits Patient() {
  // Both limits are 600'000 ms, ten minutes.
  TCommandLimits limits;
  limits.quietMs = 600'000;
  limits.totalMs = 600'000;
  return limits;
}

}  // namespace

TEST(CollapseNumberVariants, KeepsThreeLinesOfEachPatternAndCountsTheRest) {
  std::string numbered;
  // Builds 5000 lines joined by CRLF. The two pop_back calls drop the last "\r\n", so the final
  // line has no line ending.
  for (int i = 1; i <= 5000; ++i) numbered += "line " + std::to_string(i) + "\r\n";
  numbered.pop_back();
  numbered.pop_back();
  // The closing line is "(" followed by the count and this text. With a limit of 3, the 5000
  // numbered lines give 3 kept lines and 4997 counted.
  const std::string repeated =
      " more lines repeated messages already shown above, differing only in numbers. They are not listed. Fix what "
      "IS shown.)";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"five thousand numbered lines", numbered, "line 1\r\nline 2\r\nline 3\r\n(4997" + repeated},
      {"different words are different patterns", "a1\nb1\na2\rb2\na3\na4", "a1\r\nb1\r\na2\r\nb2\r\na3\r\n(1" + repeated},
      {"nothing repeated", "x 12 y\r\nx 1 z", "x 12 y\r\nx 1 z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CollapseNumberVariants(c.text, 3), c.expected);
  }
}

TEST(RunCommandLine, StartAndExplorerCommandsGoToTheShell) {
  struct Case {
    const char* command;
    int code;
    const char* file;
    const char* parameters;
    const char* text;
  } cases[] = {
      {"explorer C:\\Users\\Sam\\Documents", 42, "C:\\Users\\Sam\\Documents", "", "Launched C:\\Users\\Sam\\Documents."},
      {"  EXPLORER.EXE   D:\\x  ", 42, "D:\\x", "", "Launched D:\\x."},
      {"start \"\" \"C:\\My Files\\report.txt\" /p", 42, "C:\\My Files\\report.txt", "/p",
       "Launched C:\\My Files\\report.txt."},
      {"Start notes.txt  -a  b", 42, "notes.txt", "-a  b", "Launched notes.txt."},
      {"start missing.xyz", 2, "missing.xyz", "", "Could not launch \"missing.xyz\" (ShellExecute code 2)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // This marker stays in place if the shell function was never called, so every case proves that
    // its command reached the shell.
    std::string file = "(not asked)";
    std::string parameters;
    // The fake shell records what it was given and returns the case's code. 42 is at or above 33,
    // so it counts as launched. 2 is below, so the text reports "ShellExecute code 2".
    const TCommandResult result =
        RunCommandLine(c.command, {}, Patient(), [&](const std::string& f, const std::string& p) {
          file = f;
          parameters = p;
          return c.code;
        });
    // ok is true even when the shell refuses; the failure is carried only in the text.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(parameters, c.parameters);
  }
}

TEST(RunCommandLine, OutputIsLabelledWithHowTheCommandEnded) {
  const std::string failed2 =
      "[FAILED, exit code 2 — this command did NOT succeed. Whatever it was meant to produce was NOT produced; find "
      "the reason in the output below and fix it. Never report this as done.]\r\n";
  struct Case {
    const char* name;
    std::string command;
    std::string expected;
  } cases[] = {
      {"a command that succeeds", Helper("print:hello"), "[finished OK, exit code 0]\r\nhello\n"},
      {"standard error is read too", Helper("err:trouble exit:2"), failed2 + "trouble\n"},
      {"no output", Helper("exit:0"), "[finished OK, exit code 0]\r\n(no output)"},
#ifdef _WIN32
      {"a command that is not there", "no-such-command-anywhere-42",
       "[exit code 9009 — that command was NOT FOUND on this PC]\r\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCommandResult result = RunCommandLine(c.command, {}, Patient());
    // ok stays true for a nonzero exit code, because the label at the front carries the failure.
    EXPECT_TRUE(result.ok);
    // The interpreter's own words for a missing command differ by language.
    EXPECT_EQ(result.text.substr(0, c.expected.size()), c.expected);
  }
}

// The line the user confirmed is the line that runs: nothing is added or
// taken away, so a quoted file name or model text stays one argument
// whatever it holds, and a line that starts and ends with quotes keeps them.
TEST(RunCommandLine, QuotedHostileTextStaysOneArgument) {
  struct Case {
    const char* name;
    std::string arguments;
    std::string printed;
  } cases[] = {
      {"a file name that tries a second command", "\"report & echo INJECTED.txt\"",
       "[report & echo INJECTED.txt]\n"},
      {"pipes, redirections and escapes", "\"a|b\" \"<c>\" \"d^e\" \"x && y\"", "[a|b]\n[<c>]\n[d^e]\n[x && y]\n"},
      {"a percent sign", "\"50% off.txt\"", "[50% off.txt]\n"},
      {"quotes at both ends of the line", "\"two words\"", "[two words]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The helper's "args" step prints each argument it received in brackets on its own line. One
    // bracketed line per quoted word shows that nothing was split, expanded or stripped.
    const TCommandResult result = RunCommandLine(Helper("args " + c.arguments), {}, Patient());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, "[finished OK, exit code 0]\r\n" + c.printed);
  }
}

TEST(RunCommandLine, MuchOutputIsCollapsedAndCut) {
  // 64-byte lines of digits: one pattern, so three lines and a count remain.
  const TCommandResult result = RunCommandLine(Helper("fill:640000"), {}, Patient());
  EXPECT_TRUE(result.ok);
  // rfind with position 0 can only match at the start, so this is a starts-with check.
  EXPECT_EQ(result.text.rfind("[finished OK, exit code 0]\r\n", 0), 0u) << result.text.substr(0, 200);
  EXPECT_NE(result.text.find(" more lines repeated messages already shown above"), std::string::npos);
  // Kept under 1000 bytes by the collapse: three lines, a count and the label.
  EXPECT_LT(result.text.size(), 1000u);
}

TEST(RunCommandLine, TheSettingsPathComesFirst) {
  const std::vector<std::string> environment = PathEnvironment("C:\\Tools");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0].rfind("PATH=C:\\Tools", 0), 0u);
  // A setting that holds only whitespace gives no entries, so the child inherits PATH unchanged.
  EXPECT_TRUE(PathEnvironment("  ").empty());
  // One folder per line in the setting; one list in PATH.
#ifdef _WIN32
  const std::string sep = ";";
#else
  const std::string sep = ":";
#endif
  // Each line is trimmed and blank lines are skipped. A separator follows the last folder, where
  // the existing PATH then continues.
  EXPECT_EQ(PathEnvironment(" C:\\A \r\n\r\nC:\\B\n")[0].rfind("PATH=C:\\A" + sep + "C:\\B" + sep, 0), 0u);
  const TCommandResult result = RunCommandLine(Helper("env:PATH"), environment, Patient());
  // The helper prints the variable right after the label's "\r\n", so the settings folder must
  // come first in its value.
  EXPECT_NE(result.text.find("\r\nC:\\Tools"), std::string::npos) << result.text;
}

TEST(RunCommandLine, AQuietCommandGoesToTheBackgroundSlotAndReportsLater) {
  ASSERT_FALSE(BackgroundJobRunning());
  TCommandLimits quick;
  // Only the quiet limit is cut to 200 ms; the total limit stays at its default of 30000 ms.
  quick.quietMs = 200;
  // A command that prints nothing for seconds is handed to the slot...
  const std::string slow = Helper("sleep:4000 print:finally");
  TCommandResult first = RunCommandLine(slow, {}, quick);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.text, "[still running — its result will reach you on a later turn]");
  EXPECT_TRUE(BackgroundJobRunning());
  // ...a second one while it runs is left running, unwatched.
  TCommandResult second = RunCommandLine(Helper("sleep:2000"), {}, quick);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.text, "\r\n[still running; left it running]");

  TBackgroundReport report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Polls every 100 ms for at most two minutes, well past the helper's 4000 ms sleep.
  while (!(report = PollBackgroundJob()).finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(report.finished);
  // The report names the command as typed, then gives its output, and puts the label at the end
  // rather than the front.
  EXPECT_EQ(report.text, "The command \"" + slow + "\" has FINISHED (it was running in the background):\r\nfinally\n" +
                             "\r\n[finished OK, exit code 0]");
  EXPECT_FALSE(BackgroundJobRunning());
  // Once the report has been read, the slot is empty again and a further poll reports nothing.
  EXPECT_FALSE(PollBackgroundJob().finished);
}

TEST(RunCapture, EndsOnTimeOutOrStopAndNeverUsesAnInterpreter) {
  const std::string helper = SiblingProgramPath("child_helper");
  // Text from outside (a prompt, a file name) stays one argument.
  const std::string hostile = "a\" & echo INJECTED & \"b %PATH% | more";
  // The helper is started with an argument list and no interpreter. So %PATH% is not expanded, and
  // the quotes, ampersands and pipe come back exactly as given.
  TCommandResult echoed = RunCapture({helper, "args", hostile}, 600'000);
  EXPECT_TRUE(echoed.ok);
  EXPECT_EQ(echoed.text, "[" + hostile + "]\n");

  // A 1000 ms time-out shows up as "1s" in the closing line, after the output printed so far.
  TCommandResult timedOut = RunCapture({helper, "print:started", "sleep:600000"}, 1000);
  EXPECT_FALSE(timedOut.ok);
  EXPECT_NE(timedOut.text.find("\r\n[timed out after 1s]"), std::string::npos) << timedOut.text;

  // The flag is already true, so the helper is ended right away instead of sleeping ten minutes.
  std::atomic<bool> stop{true};
  TCommandResult stopped = RunCapture({helper, "sleep:600000"}, 600'000, &stop);
  EXPECT_FALSE(stopped.ok);
  // 11 is the length of "\r\n[stopped]": two line-end bytes and nine characters.
  EXPECT_EQ(stopped.text.substr(stopped.text.size() - 11), "\r\n[stopped]");

  EXPECT_FALSE(RunCapture({helper + "-missing"}, 1000).ok);
}
