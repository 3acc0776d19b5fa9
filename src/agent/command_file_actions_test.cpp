#include "agent/command_file_actions.h"

#include <gtest/gtest.h>

#include "agent/acting_ops.h"
#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "agent/standin_loop.h"
#include "agent/task_loop_fixture.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/zip.h"
#include "screen/fake_acting_desk.h"
#include "tools/command_runner.h"
#include "tools/document_writer.h"

namespace {

class CommandFileActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    TSessionHooks hooks;
    hooks.OnConfirm = [this](const std::string& title, const std::string& text, const std::string& yes,
                             const std::string& no, const std::string& all) {
      asked.push_back(title + " | " + text + " | " + yes + "/" + no + "/" + all);
      TConfirmAnswer answer;
      if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
      }
      return answer;
    };
    if (pdfHook) {
      hooks.OnExportPdf = [this](const std::string& html, const std::string& path) {
        exported.push_back({html, path});
        return pdfResult;
      };
    }
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), std::move(hooks),
                                               std::make_shared<TFakeClock>());
    desk_.windows[10] = {"Our chat", "QuavelMain", "agent.exe", 1};
    desk_.windows[20] = {"Untitled - Notepad", "Notepad", "notepad.exe", 2};
    desk_.ownMainWindow = 10;
  }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }

  TActionFields Action(const std::string& name, const std::string& value, const std::string& text = {}) {
    TActionFields action;
    action.name = name;
    action.value = value;
    action.text = text;
    return action;
  }
  void Run(const std::string& command) {
    HandleRunAction(*session_, desk_, Action("run", command),
                    [this](const std::string& line, const std::vector<std::string>& env) {
                      ran.push_back(line);
                      if (onRun) onRun();
                      return TCommandResult{true, "[finished OK, exit code 0]\r\nout of " + line + " " +
                                                      (env.empty() ? "" : env[0])};
                    });
  }
  // The action as the loop hands it over: its history message first.
  void WriteFile(const std::string& value, const std::string& text) {
    const TActionFields action = Action("write_file", value, text);
    Json message = Json::MakeObject();
    message["role"] = "assistant";
    Json content = Json::MakeObject();
    content["action"] = "write_file";
    content["value"] = value;
    message["content"] = content.Dump();
    session_->AppendActionMessage(message);
    HandleWriteFileAction(*session_, action);
    session_->ForgetCurrentActionMessage();
  }
  std::vector<std::string> DataTexts() const {
    std::vector<std::string> texts;
    for (const Json& message : session_->History().GetItems()) {
      if (message.Has("data")) texts.push_back(message["content"].AsString());
    }
    return texts;
  }

  std::unique_ptr<TBrainSession> session_;
  TFakeActingDesk desk_;
  std::vector<std::string> asked;
  std::vector<TConfirmAnswer> answers;
  std::vector<std::string> ran;
  std::function<void()> onRun;
  bool pdfHook = true;
  PdfExportResult pdfResult = PdfExportResult::kWritten;
  std::vector<std::pair<std::string, std::string>> exported;  // HTML, path
};

TEST_F(CommandFileActions, RunAsksUnlessCoveredAndOutsideTextAlwaysAsks) {
  const TConfirmAnswer yes{true, false}, no{false, false}, all{true, true};
  struct Case {
    const char* name;
    bool autoConfirm;
    bool outsideText;
    std::vector<TConfirmAnswer> answers;  // for three commands in a row
    int asked;
    int ran;
  } cases[] = {
      {"each command is asked", false, false, {yes, no, yes}, 3, 2},
      {"\"Run all\" asks no more", false, false, {all}, 1, 3},
      {"autoConfirm asks nothing", true, false, {}, 0, 3},
      {"after outside text autoConfirm still asks", true, true, {no, yes, no}, 3, 1},
      {"after outside text \"Run all\" still asks", false, true, {all, all, all}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // a fresh session for each case
    SetUp();
    session_->SetAutoConfirm(c.autoConfirm);
    session_->task.readOutsideText = c.outsideText;
    answers = c.answers;
    for (const char* command : {"dir", "echo hi", "ver"}) Run(command);
    EXPECT_EQ(static_cast<int>(asked.size()), c.asked);
    EXPECT_EQ(static_cast<int>(ran.size()), c.ran);
    for (const std::string& question : asked) {
      EXPECT_EQ(question.find("Allow the agent to RUN a command?"), 0u) << question;
      EXPECT_NE(question.find("Run it/Don't run/Run all"), std::string::npos) << question;
      EXPECT_EQ(question.find("read text from outside") != std::string::npos, c.outsideText) << question;
    }
    asked.clear();
    ran.clear();
  }
}

TEST_F(CommandFileActions, RunFeedsItsOutputBackAndFollowsANewWindow) {
  session_->SetAutoConfirm(true);
  session_->commandEnvironment = {"PATH=C:\\Tools;C:\\Windows"};
  Run("notepad");
  Run("notepad");  // the same command again replaces the older output
  EXPECT_EQ(DataTexts(),
            std::vector<std::string>{"Output of run \"notepad\":\r\n[finished OK, exit code 0]\r\nout of notepad "
                                     "PATH=C:\\Tools;C:\\Windows"});
  EXPECT_EQ(session_->PendingNote(), "");

  // A command that opens a window: the task turns to it.
  onRun = [this] { desk_.windows[30] = {"Calculator", "CalcFrame", "calc.exe", 7}; };
  Run("calc");
  EXPECT_EQ(session_->screen.targetProgram, "calc.exe");
  EXPECT_TRUE(session_->screen.windowSwitched);
  EXPECT_EQ(session_->PendingNote(),
            session_->Prompts().GetText("Brain", "Window Switched", {"TITLE"}, {"Calculator"}));

  session_->SetPendingNote("");
  HandleRunAction(*session_, desk_, Action("run", "  "), {});
  EXPECT_EQ(session_->PendingNote(), "To run a command, put it in \"to\".");
  answers = {};
  session_->SetAutoConfirm(false);
  Run("format c:");
  EXPECT_EQ(session_->PendingNote(), "The user did NOT allow running that command.");
}

TEST_F(CommandFileActions, WriteFileConfirmsReplacesKeepsAndWrites) {
  ScratchFolder scratch;
  const std::string mine = JoinPath(JoinPath(scratch.path(), "new folder"), "notes.txt");
  const std::string theirs = JoinPath(scratch.path(), "report.txt");
  ASSERT_TRUE(WriteFileAtomic(theirs, "the user's own words").ok());
  const TConfirmAnswer yes{true, false}, no{false, false};

  // A new file: asked once, written with its folder.
  answers = {yes};
  WriteFile(mine, "first");
  EXPECT_EQ(ReadFileBytes(mine).value_or("?"), "first");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Allow the agent to WRITE a file? | Path:  " + mine +
                          "\r\n\r\nContent (5 chars):\r\nfirst | Write the file/Don't write/Write all");
  // The agent's own file again: no replace question, even though it exists now.
  asked.clear();
  answers = {yes};
  WriteFile(mine, "second");
  EXPECT_EQ(ReadFileBytes(mine).value_or("?"), "second");
  EXPECT_EQ(asked.size(), 1u);

  // The user's file with autoConfirm: the replace question is still asked;
  // "Keep it" saves beside it, and later writes to that name go there too.
  asked.clear();
  session_->SetAutoConfirm(true);
  answers = {no};
  WriteFile(theirs, "agent text");
  EXPECT_EQ(ReadFileBytes(theirs).value_or("?"), "the user's own words");
  const std::string kept = JoinPath(scratch.path(), "report (2).txt");
  EXPECT_EQ(ReadFileBytes(kept).value_or("?"), "agent text");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].find("Replace an existing file? | The agent did not create this file"), 0u);
  EXPECT_NE(asked[0].find("Replace it/Keep it/Replace all"), std::string::npos);
  EXPECT_EQ(DataTexts().back(), "The user kept the existing file, so yours was saved as \"" + kept +
                                    "\". That is your file from now on — use this path.");
  // The history shows the path really written.
  EXPECT_NE(session_->History().GetItems().back()["content"].AsString().find("report (2).txt"), std::string::npos);
  asked.clear();
  WriteFile(theirs, "more agent text");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ReadFileBytes(kept).value_or("?"), "more agent text");

  // Refusals and mistakes are told to the brain.
  session_->SetAutoConfirm(false);
  answers = {no};
  WriteFile(JoinPath(scratch.path(), "refused.txt"), "x");
  EXPECT_FALSE(FileExists(JoinPath(scratch.path(), "refused.txt")));
  EXPECT_EQ(session_->PendingNote(), "The user did NOT allow writing that file. Do not retry unless asked.");
  WriteFile("", "x");
  EXPECT_EQ(session_->PendingNote(), "To write a file put path in \"value\".");
  answers = {yes};
  const std::string blocked = JoinPath(JoinPath(theirs, "inside"), "x.txt");
  WriteFile(blocked, "x");
  std::string folder = JoinPath(theirs, "inside");
  folder += PathSeparator();
  EXPECT_EQ(DataTexts().back(), "Could not write " + blocked + " (could not create the folder " + folder + ").");
}

TEST_F(CommandFileActions, WriteFilePicksTheWriterByExtension) {
  ScratchFolder scratch;
  session_->SetAutoConfirm(true);
  const std::string book = JoinPath(scratch.path(), "book.XLSX");
  WriteFile(book, "Item,Price\nApple,1.25\n");
  EXPECT_EQ(DataTexts().back(), "Saved the file " + book + ".");
  auto xlsx = ZipReader::OpenFile(book);
  ASSERT_TRUE(xlsx.ok()) << xlsx.error();
  EXPECT_EQ(xlsx->Read("xl/worksheets/sheet1.xml").value_or(""), CsvWorksheet("Item,Price\nApple,1.25\n"));

  const std::string letter = JoinPath(scratch.path(), "letter.docx");
  WriteFile(letter, "Hello\nthere");
  EXPECT_EQ(DataTexts().back(), "Saved the file " + letter + ".");
  auto docx = ZipReader::OpenFile(letter);
  ASSERT_TRUE(docx.ok()) << docx.error();
  EXPECT_NE(docx->Read("word/document.xml").value_or("").find(">there</w:t>"), std::string::npos);

  // The office writers make no folders: the brain hears why.
  const std::string nowhere = JoinPath(JoinPath(scratch.path(), "missing"), "book.xlsx");
  WriteFile(nowhere, "x");
  EXPECT_EQ(DataTexts().back().rfind("Could not write " + nowhere + " (", 0), 0u) << DataTexts().back();
  EXPECT_FALSE(FileExists(nowhere));

  // A PDF goes to the window's export with the text as a page; every way it
  // can end is told to the brain.
  const std::string pdf = JoinPath(scratch.path(), "report.pdf");
  const struct {
    const char* name;
    bool hook;
    PdfExportResult result;
    std::string data;
  } cases[] = {
      {"printed", true, PdfExportResult::kWritten, "Saved the file " + pdf + "."},
      {"the print failed", true, PdfExportResult::kFailed, "Could not write " + pdf + " (the PDF export failed)."},
      {"no web view to print with", true, PdfExportResult::kUnavailable,
       "Could not write " + pdf + " (PDF export is unavailable here)."},
      {"no export at all", false, PdfExportResult::kWritten,
       "Could not write " + pdf + " (PDF export is unavailable here)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    pdfHook = c.hook;
    SetUp();
    session_->SetAutoConfirm(true);
    pdfResult = c.result;
    exported.clear();
    WriteFile(pdf, "Total: 5 < 6");
    EXPECT_EQ(DataTexts().back(), c.data);
    if (c.hook) {
      ASSERT_EQ(exported.size(), 1u);
      EXPECT_EQ(exported[0].first, TextToHtml("Total: 5 < 6"));
      EXPECT_EQ(exported[0].second, pdf);
    }
    EXPECT_FALSE(FileExists(pdf)) << "only the export writes a PDF";
  }
}

// A command that outlives its task through the program's own wiring: the
// task is told it still runs; once it has ended, the next task starts with
// its output as DATA.
TEST(RunInTheBackground, ALongCommandReportsAtTheStartOfTheNextTask) {
  ASSERT_FALSE(BackgroundJobRunning());
  // Quiet for longer than the runner waits, however fast the helper starts.
  const std::string command = "\"" + SiblingProgramPath("child_helper") + "\" sleep:4000 print:finally";
  Json run = Json::MakeArray();
  Json action = Json::MakeObject();
  action["action"] = "run";
  action["value"] = command;
  run.Push(action);
  auto desk = std::make_shared<TFakeActingDesk>();
  TStandinLoop loop(ScenarioOf({Acts(run.Dump()), Acts(R"([{"action":"chat","value":"done","text":"Started."}])"),
                                Acts(R"([{"action":"chat","value":"done","text":"It finished."}])")}),
                    [&](TAgentOps& ops) {
                      TAgentOps acting;
                      WireActingOps(acting, desk);
                      ops.handlers["run"] = acting.handlers["run"];
                      ops.BackgroundReport = acting.BackgroundReport;
                    });
  loop.loop.session->SetAutoConfirm(true);
  EXPECT_EQ(loop.loop.Run("start the long job"), "done");
  EXPECT_TRUE(BackgroundJobRunning());
  ASSERT_TRUE(TLoopHarness::PumpUntil([] { return BackgroundJobEnded(); }, 120'000));

  EXPECT_EQ(loop.loop.Run("did it finish?"), "done");
  EXPECT_FALSE(BackgroundJobRunning());
  ASSERT_EQ(loop.Turns().size(), 3u);
  EXPECT_NE(loop.ChatText(1).find("Output of run \"" + command +
                                  "\":\r\n[still running \u2014 its result will reach you on a later turn]"),
            std::string::npos)
      << loop.ChatText(1);
  // (The request gives every DATA line break as CR LF.)
  const std::string report = "The command \"" + command +
                             "\" has FINISHED (it was running in the background):\r\nfinally\r\n\r\n"
                             "[finished OK, exit code 0]";
  EXPECT_EQ(loop.ChatText(1).find(report), std::string::npos);
  EXPECT_NE(loop.ChatText(2).find(report), std::string::npos) << loop.ChatText(2);
}

}  // namespace
