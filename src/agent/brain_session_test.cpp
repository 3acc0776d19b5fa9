// The session's own operations, outside a task: reports, confirmations,
// waits, and the history with its DATA items.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "agent/history_view.h"
#include "agent/stop_waiting.h"
#include "agent/task_loop_fixture.h"
#include "base/scratch_folder.h"
#include "tools/command_runner.h"

namespace {

// No side questions: only the brain's turn matters to the tests that use it.
void NoSideQuestions(TAgentOps& ops) {
  ops.RunIntent = [](TBrainSession&, const std::string&) { return std::string("goal"); };
  ops.Verify = [](TBrainSession&, const std::string&, const std::string&) { return std::string(); };
  ops.Summarize = [](TBrainSession&, const std::string&, const std::string&, const std::string&) {
    return std::string();
  };
  ops.LearnLessons = [](TBrainSession&, const std::string&, const std::string&, const std::string&,
                        const std::string&) { return TLessonArray(); };
}

}  // namespace

TEST(BrainSession, ReportsDropErrorsWhileStoppingAndKeepTheLastLine) {
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused");
  TBrainSession& session = *loop.session;
  session.Report("task", "a line");
  session.Report("note", "same text", false, "SAME TEXT");  // equal but for case: no untranslated text
  session.Stop();
  session.Report("error", "caused by the stop");
  session.Report("task", "still shown");
  ASSERT_EQ(loop.reports.size(), 3u);
  EXPECT_EQ(loop.reports[1].untranslated, "");
  EXPECT_EQ(loop.reports[2].shown, "still shown");
  EXPECT_EQ(session.LastReport().shown, "still shown");
  EXPECT_TRUE(StopWaitingFlag());
}

TEST(BrainSession, ConfirmationsAskTheWindowUnlessAutoConfirmed) {
  struct Case {
    const char* what;
    bool autoConfirm;
    bool alwaysAsk;
    bool hook;
    bool expectYes;
    bool expectAll;
    int expectAsked;
  };
  const Case cases[] = {
      {"the window answers", false, false, true, true, true, 1},
      {"auto-confirmed", true, false, true, true, false, 0},
      {"always asked even when auto-confirmed", true, true, true, true, true, 1},
      {"nobody to ask means no", false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(InitMainThread().ok());
    int asked = 0;
    TSessionHooks hooks;
    if (c.hook) {
      hooks.OnConfirm = [&](const std::string& title, const std::string&, const std::string& yes,
                            const std::string&, const std::string& all) {
        ++asked;
        EXPECT_EQ(title, "Allow the agent to RUN a command?");
        EXPECT_EQ(yes, "Run it");
        EXPECT_EQ(all, "Run all");
        return TConfirmAnswer{true, true};
      };
    }
    {
      TBrainSession session(AGENT_DATA_DIR, TAgentOps(), hooks, std::make_shared<TFakeClock>());
      session.SetAutoConfirm(c.autoConfirm);
      const TConfirmAnswer answer =
          session.Confirm("Allow the agent to RUN a command?", "Command: dir", c.alwaysAsk, "Run it", "Don't run",
                          "Run all");
      EXPECT_EQ(answer.yes, c.expectYes);
      EXPECT_EQ(answer.all, c.expectAll);
      EXPECT_EQ(asked, c.expectAsked);
    }
    ShutdownMainThread();
  }
}

TEST(BrainSession, SleepsEndAtTheStopAndPausesWaitForTheUser) {
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused");
  TBrainSession& session = *loop.session;
  StopWaitingFlag() = false;
  int64_t before = loop.clock->NowMs();
  session.SleepInterruptible(1000);
  EXPECT_EQ(loop.clock->NowMs() - before, 1000);

  StopWaitingFlag() = true;
  before = loop.clock->NowMs();
  session.SleepInterruptible(60'000);
  EXPECT_EQ(loop.clock->NowMs() - before, 0);
  StopWaitingFlag() = false;

  // A pause shows its phase, waits until it is lifted, then clears the phase.
  session.SetPaused(true);
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session.SetPaused(false);
  });
  std::thread waiter([&] { session.WaitIfPaused(); });
  TLoopHarness::PumpUntil([&] { return loop.reports.size() >= 2; });
  waiter.join();
  resume.join();
  ASSERT_EQ(loop.reports.size(), 2u);
  EXPECT_EQ(loop.reports[0].shown, "paused ▌▌");
  EXPECT_EQ(loop.reports[1].kind, "phase");
  EXPECT_EQ(loop.reports[1].shown, "");
}

TEST(BrainSession, DataItemsAgeAndTheCurrentActionMessageFollowsRemovals) {
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused");
  TBrainSession& session = *loop.session;
  session.AddData("FILE CONTENT of \"a.txt\":\r\n1: x\x01", 1);
  session.AddData("Output of run \"dir\":\r\nfiles", 3);
  Json action = Json::MakeObject();
  action["role"] = "assistant";
  action["content"] = R"({"action":"run","value":"dir"})";
  session.AppendActionMessage(action);
  session.AddData("Output of run \"dir\":\r\nfiles", 5);  // the same item lives longer, no copy

  ASSERT_EQ(session.History().size(), 3u);
  EXPECT_EQ(session.History().At(0)["content"].AsString(), "FILE CONTENT of \"a.txt\":\r\n1: x");
  EXPECT_EQ(session.History().At(1)["data"].AsInt(), 5);

  session.RemoveData("FILE CONTENT of \"a.txt\"");
  ASSERT_NE(session.CurrentActionMessage(), nullptr);
  EXPECT_EQ((*session.CurrentActionMessage())["content"].AsString(), R"({"action":"run","value":"dir"})");

  session.AgeData();
  EXPECT_EQ(session.History().At(0)["data"].AsInt(), 4);
  for (int i = 0; i < 4; ++i) session.AgeData();
  ASSERT_EQ(session.History().size(), 1u);
  EXPECT_EQ((*session.CurrentActionMessage())["content"].AsString(), R"({"action":"run","value":"dir"})");
  session.RemoveCurrentActionMessage();
  EXPECT_EQ(session.CurrentActionMessage(), nullptr);
  EXPECT_TRUE(session.History().empty());
}

TEST(BrainSession, TheHistoryIsSavedWithoutSystemMessages) {
  ScratchFolder folder;
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused");
  TBrainSession& session = *loop.session;
  const std::string file = JoinPath(folder.path(), "chat.json");
  session.SetChatFile(file);
  Json system = Json::MakeObject();
  system["role"] = "system";
  system["content"] = "rules";
  session.History().Push(system);
  session.AddData("PAGE TEXT of x", 3);
  session.SaveHistory();
  auto saved = Json::Parse(ReadFileBytes(file).value_or(""));
  ASSERT_TRUE(saved.ok());
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->At(0)["content"].AsString(), "PAGE TEXT of x");
}

TEST(BrainSession, AChatFileIsLoadedWithItsDataItems) {
  ScratchFolder folder;
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused");
  TBrainSession& session = *loop.session;
  const std::string chat = JoinPath(folder.path(), "chat.json");
  ASSERT_TRUE(WriteFileAtomic(chat, R"([{"role":"user","content":"[2024-05-06 07:08] hello"},
      {"role":"user","content":"PAGE TEXT of x","data":2},
      {"role":"user","content":"an old reading","data":0},
      {"role":"assistant","content":"{\"action\":\"key\",\"text\":\"enter\"}"}])")
                  .ok());
  ASSERT_TRUE(session.LoadHistory(chat).ok());
  ASSERT_EQ(session.History().size(), 3u);
  EXPECT_EQ(DataSection(session.History()), "DATA (use only what fits):\r\n- PAGE TEXT of x");
  session.AgeData();
  session.AgeData();
  EXPECT_EQ(DataSection(session.History()), "");

  // A damaged file leaves the history as it was.
  const std::string damaged = JoinPath(folder.path(), "damaged.json");
  ASSERT_TRUE(WriteFileAtomic(damaged, R"({"role":"user"})").ok());
  const Status refused = session.LoadHistory(damaged);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("damaged.json"), std::string::npos);
  EXPECT_EQ(session.History().size(), 2u);

  // Saving a chat just loaded writes nothing; a change is written.
  session.SetChatFile(chat);
  ASSERT_TRUE(session.LoadHistory(chat).ok());
  ASSERT_TRUE(WriteFileAtomic(chat, "marker").ok());
  session.SaveHistory();
  EXPECT_EQ(ReadFileBytes(chat).value_or(""), "marker");
  session.AddData("Output of run", 3);
  session.SaveHistory();
  auto saved = Json::Parse(ReadFileBytes(chat).value_or(""));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->size(), 4u);
}

TEST(BrainSession, NoChatFileOrSkillsAreLoadedWhileATaskRuns) {
  ScratchFolder folder;
  const std::string chat = JoinPath(folder.path(), "chat.json");
  ASSERT_TRUE(WriteFileAtomic(chat, "[]").ok());
  TLoopHarness loop;
  Status during, skillsDuring;
  loop.Open("http://127.0.0.1:9/unused", [&](TAgentOps& ops) {
    ops.RunIntent = [&](TBrainSession& session, const std::string&) {
      during = session.LoadHistory(chat);
      skillsDuring = session.ReloadSkills();
      return std::string("goal");
    };
    ops.AskBrain = [](TBrainSession&, const TBrainContext&, const std::string&) {
      TBrainReply reply;
      reply.raw = R"([{"action":"chat","value":"done","text":"ok"}])";
      reply.actions = reply.raw;
      reply.count = 1;
      return reply;
    };
  });
  EXPECT_EQ(loop.Run("hello"), "done");
  EXPECT_FALSE(during.ok());
  EXPECT_FALSE(skillsDuring.ok());
  EXPECT_FALSE(loop.session->History().empty());
}

TEST(BrainSession, SkillsReloadFromTheFolderAndKeepTheOldOnesOnAFailure) {
  ASSERT_TRUE(InitMainThread().ok());
  ScratchFolder agent;
  const std::string skills = JoinPath(agent.path(), "skill");
  ASSERT_TRUE(MakeFolders(JoinPath(skills, "more")).ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(skills, "Notepad.Skill"), "<Notepad>\n[Rules]\n- Ctrl+S saves.\n").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(JoinPath(skills, "more"), "extra.md"),
                              "---\nname: Paint\n---\n# Rules\n- Drawing happens on the canvas.\n")
                  .ok());
  int refreshed = 0;
  TAgentOps ops;
  ops.RefreshSkillIndex = [&](TBrainSession&) { ++refreshed; };
  TBrainSession session(agent.path(), ops, TSessionHooks(), std::make_shared<TFakeClock>());

  ASSERT_TRUE(session.ReloadSkills().ok());
  EXPECT_NE(session.Skills().GetText("Notepad", "Rules").find("Ctrl+S saves."), std::string::npos);
  EXPECT_NE(session.Skills().GetText("Paint", "Rules").find("canvas"), std::string::npos);
  EXPECT_EQ(refreshed, 1);

  // A skill folder that cannot be listed any more: the reload fails, and what
  // was loaded before is still there.
  std::filesystem::rename(skills, JoinPath(agent.path(), "skill.moved"));
  const Status failed = session.ReloadSkills();
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(session.Skills().GetText("Notepad", "Rules").find("Ctrl+S saves."), std::string::npos);
  EXPECT_EQ(refreshed, 1);
  ShutdownMainThread();
}

TEST(BrainSession, EditingAMessageDropsTheConversationFromIt) {
  const char* items[] = {
      R"({"role":"user","content":"[2024-01-01 10:00] first"})",
      R"({"role":"user","content":"FILE CONTENT of a.txt","data":3})",
      R"({"role":"assistant","content":"{\"action\":\"note\",\"text\":\"ok\"}"})",
      R"({"role":"user","content":"[2024-01-01 10:05] second"})",
      R"({"role":"assistant","content":"{\"action\":\"chat\",\"text\":\"done\"}"})",
      R"({"role":"user","content":"[2024-01-01 10:09] third"})",
  };
  struct Case {
    int index;
    bool ok;
    size_t kept;
  } cases[] = {{0, true, 0}, {1, true, 3}, {2, true, 5}, {3, false, 6}, {-1, false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TLoopHarness loop;
    loop.Open("http://127.0.0.1:9/unused");
    for (const char* item : items) loop.session->History().Push(Json::Parse(item).value());
    loop.session->AppendActionMessage(Json::Parse(R"({"role":"assistant","content":"{}"})").value());
    EXPECT_EQ(loop.session->DropFromUserMessage(c.index).ok(), c.ok);
    const size_t expected = c.ok ? c.kept : 7;
    EXPECT_EQ(loop.session->History().size(), expected);
    // The current action message went with the cut.
    EXPECT_EQ(loop.session->CurrentActionMessage() != nullptr, !c.ok);
  }
}

TEST(BrainSession, ReasoningChosenDuringATaskTakesEffectAtItsNextTurn) {
  TLoopHarness loop;
  std::string seen;
  loop.Open("http://127.0.0.1:9/unused", [&](TAgentOps& ops) {
    NoSideQuestions(ops);
    ops.AskBrain = [&](TBrainSession& session, const TBrainContext&, const std::string&) {
      seen = session.brain.reasoning;
      TBrainReply reply;
      reply.raw = R"([{"action":"chat","value":"done","text":"ok"}])";
      reply.actions = reply.raw;
      reply.count = 1;
      return reply;
    };
  });
  loop.session->SetReasoning("low");  // idle: at once
  EXPECT_EQ(loop.session->brain.reasoning, "low");

  loop.Begin("hello");
  ASSERT_TRUE(loop.session->Busy());
  loop.session->SetReasoning("high");
  EXPECT_EQ(loop.session->Reasoning(), "high");
  EXPECT_EQ(loop.WaitForEnd(), "done");
  EXPECT_EQ(seen, "high");

  // Settings applied after the choice win; a choice after them changes them.
  TLLMConfig brain = loop.session->brain;
  brain.reasoning = "auto";
  loop.Begin("again");
  loop.session->SetReasoning("medium");
  loop.session->ApplySettings(brain, loop.session->grounder);
  EXPECT_EQ(loop.session->Reasoning(), "auto");
  loop.session->SetReasoning("off");
  EXPECT_EQ(loop.session->Reasoning(), "off");
  EXPECT_EQ(loop.WaitForEnd(), "done");
  EXPECT_EQ(seen, "off");
}

TEST(BrainSession, ALanguageChangeReachesTheWindowOnTheMainThread) {
  ASSERT_TRUE(InitMainThread().ok());
  std::vector<std::string> languages;
  bool onMain = false;
  {
    TSessionHooks hooks;
    hooks.OnUserLanguage = [&](const std::string& language) {
      languages.push_back(language);
      onMain = IsOnMainThread();
    };
    TBrainSession session(AGENT_DATA_DIR, TAgentOps(), hooks, std::make_shared<TFakeClock>());
    bool done = false;
    std::thread task([&] {
      session.UserLanguageChanged("Persian");
      done = true;
    });
    EXPECT_TRUE(TLoopHarness::PumpUntil([&] { return done; }));
    task.join();
  }
  ShutdownMainThread();
  EXPECT_EQ(languages, std::vector<std::string>{"Persian"});
  EXPECT_TRUE(onMain);
}

TEST(BrainSession, TasksStartOnTheCompanionWithTheCommandPath) {
  TLoopHarness loop;
  std::string target, task;
  std::vector<std::string> environment;
  loop.Open("http://127.0.0.1:9/unused", [&](TAgentOps& ops) {
    NoSideQuestions(ops);
    ops.AskBrain = [&](TBrainSession& session, const TBrainContext&, const std::string&) {
      task = session.screen.taskProgram;
      environment = session.commandEnvironment;
      TBrainReply reply;
      reply.raw = R"([{"action":"chat","value":"done","text":"ok"}])";
      reply.actions = reply.raw;
      reply.count = 1;
      return reply;
    };
  });
  loop.session->SetCompanionProgram("notepad.exe");
  loop.session->SetCommandPath("C:\\Tools");
  loop.Begin("hello");
  target = loop.session->PictureTarget();
  EXPECT_EQ(loop.WaitForEnd(), "done");
  EXPECT_EQ(target, "notepad.exe");
  EXPECT_EQ(task, "notepad.exe");
  EXPECT_EQ(environment, PathEnvironment("C:\\Tools"));

  // Without a companion or a path a task starts on the foreground, inheriting the environment.
  loop.session->SetCompanionProgram("");
  loop.session->SetCommandPath("");
  loop.session->screen.taskProgram.clear();
  loop.Begin("again");
  EXPECT_EQ(loop.WaitForEnd(), "done");
  EXPECT_EQ(task, "");
  EXPECT_TRUE(environment.empty());
}
