// Sending from the page with a real session (its brain the model-server
// stand-in): starting a task, stopping it with an empty message, the refusals,
// the checks before the dispatch, the agreement, and the end of a task.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/main_page.h"
#include "app/main_page_fixture.h"
#include "app/page_calls.h"

namespace {

// A brain that keeps looking at the screen until it is stopped.
const std::string kEndless = ScenarioOf({});
const std::string kDoneAtOnce = ScenarioOf({Acts(R"([{"action":"chat","value":"done","text":"Done."}])")});

// Matches whole calls only, in any position, so other page calls may come between the ones a test
// looks for.
bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

}  // namespace

// Follows one task from the page's send to its end. The text reaches the page trimmed of its outer
// spaces and line end. With windowHide on, the page keeps its windows out of screen pictures while
// the task runs, puts them back at the end and brings the window forward. The last page call gives
// the send button back and refocuses the input.
TEST(MainPageSend, ATaskRunsFromThePageToItsEnd) {
  TPageBench bench;
  bench.OpenSession(kDoneAtOnce);
  bench.AgreeAndLoad();
  // The capture and bring-forward events expected below come with windowHide set before the send.
  ASSERT_TRUE(bench.store.Set("windowHide", true).ok());
  bench.Post("send", "  open notepad \r\n");
  // Busy straight after Post: the dispatch starts the task during the page's own call, before any
  // pump.
  ASSERT_TRUE(bench.session->Busy());
  EXPECT_EQ(bench.window.events, std::vector<std::string>{"capture excluded"});
  EXPECT_EQ(bench.window.usage, std::vector<std::string>{"first message"});
  // WaitForIdle pumps the main thread so the session's reports become page calls; it returns false
  // only if the bound runs out.
  ASSERT_TRUE(bench.WaitForIdle());
  EXPECT_EQ(bench.session->LastResult(), "done");
  const auto calls = bench.host.Take();
  EXPECT_TRUE(Contains(calls, R"(addMessage("user","open notepad");)"));
  EXPECT_TRUE(Contains(calls, R"(setPhase("thinking...");)"));
  // Compare the stopped task below, where the last flag of setSendBusy is true instead of false.
  EXPECT_EQ(calls.back(), "setSendBusy(false, false, false, false, false); textInput.focus();");
  EXPECT_EQ(bench.window.events,
            (std::vector<std::string>{"capture excluded", "capture included", "bring forward"}));

  // A second task: "first message" is said once per run.
  bench.Post("send", "again");
  ASSERT_TRUE(bench.WaitForIdle());
  EXPECT_EQ(bench.window.usage, std::vector<std::string>{"first message"});
}

// Text that is empty after trimming asks to stop. With no task running it makes no page call and
// no window event. With a task running it adds one "Stopping…" note, and a further empty send
// while stopping adds nothing.
TEST(MainPageSend, AnEmptyMessageStopsTheRunningTaskAndOtherwiseDoesNothing) {
  TPageBench bench;
  bench.OpenSession(kEndless);
  bench.AgreeAndLoad();
  // Only spaces: trimmed to nothing, so this counts as an empty send.
  bench.Post("send", "   ");
  EXPECT_FALSE(bench.session->Busy());
  EXPECT_TRUE(bench.host.calls.empty());
  EXPECT_TRUE(bench.window.events.empty());

  bench.Post("send", "count to a million");
  ASSERT_TRUE(bench.session->Busy());
  // Non-empty text while busy is shown as a user message and starts no second task.
  bench.Post("send", "and slowly");  // joins the running task
  bench.Post("send", "   ");
  bench.Post("send", "");  // already stopping: no second line
  EXPECT_TRUE(bench.session->Stopped());
  // Exactly two calls: the joining message and the single stop note, which shows the second empty
  // send was dropped.
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{R"(addMessage("user","and slowly");)",
                                                          R"(addMessage("note","Stopping…");)"}));
  ASSERT_TRUE(bench.WaitForIdle());
  EXPECT_EQ(bench.session->LastResult(), "stopped");
  EXPECT_EQ(bench.host.calls.back(), "setSendBusy(false, false, false, false, true); textInput.focus();");
}

// Each refusal leaves the session idle and ends with SendRefusedCall so the page's button comes
// back; the usage line tells which check refused.
TEST(MainPageSend, RefusedSendsGiveTheButtonBack) {
  struct Case {
    const char* what;
    bool download;
    bool missingModel;
    std::vector<std::string> calls;
    std::vector<std::string> usage;
  } cases[] = {
      {"while a download runs", true, false,
       {NoteCall("The AI models are still downloading — please wait for the download to finish."),
        SendRefusedCall()},
       {"message during download"}},
      {"without a local model", false, true,
       {AddMessageCall("error",
                       "Quavel has no AI model on this computer yet. Download it, or connect an online model instead — "
                       "for example NVIDIA, with a free key from https://build.nvidia.com/ (an online model sees "
                       "your screen, so it is not private). Both are in Settings. [[nvidia]] [[settings]]"),
        SendRefusedCall()},
       {"message without a model"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageBench bench;
    bench.OpenSession(kEndless);
    bench.AgreeAndLoad();
    bench.window.downloadRunning = c.download;
    // brainLocal is on in both cases; only the missing-model case turns brainMissing on with it.
    bench.window.brainLocal = true;
    bench.window.brainMissing = c.missingModel;
    bench.Post("send", "open notepad");
    EXPECT_FALSE(bench.session->Busy());
    EXPECT_EQ(bench.host.Take(), c.calls);
    EXPECT_EQ(bench.window.usage, c.usage);
  }
  // While the retrieval data is rebuilt no task starts.
  TPageBench bench;
  bench.OpenSession(kEndless);
  bench.AgreeAndLoad();
  // SetParts gives the page its hooks; a knowledgeRebuilding that answers true is enough to refuse
  // the send with the indexing note.
  TMainPageParts parts;
  parts.knowledgeRebuilding = [] { return true; };
  bench.page.SetParts(parts);
  bench.Post("send", "open notepad");
  EXPECT_FALSE(bench.session->Busy());
  EXPECT_EQ(bench.host.Take(), (std::vector<std::string>{NoteCall("The skills are being indexed again — one moment."),
                                                         SendRefusedCall()}));
}

// Until the user agrees, a send only asks for the agreement. Agreeing saves agreed, the version,
// the time and a 64-character hash. Rewriting System makes AgreementValid false, so the next send
// asks again.
TEST(MainPageSend, TheAgreementComesFirstAndAgainWhenThePromptFileChanges) {
  TPageBench bench;
  bench.OpenSession(kDoneAtOnce);
  // Loads the page without agreeing, unlike AgreeAndLoad.
  bench.page.OnPageLoaded();
  bench.host.Take();
  bench.Post("send", "open notepad");
  EXPECT_FALSE(bench.session->Busy());
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{AgreementNeededCall()});

  bench.Post("agree");
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{AgreedCall()});
  EXPECT_EQ(bench.window.usage, std::vector<std::string>{"agreed"});
  const Json saved = bench.SavedSettings();
  EXPECT_TRUE(saved["agreed"].AsBool());
  EXPECT_EQ(saved["agreedVersion"].AsInt(), 8);
  EXPECT_EQ(saved["agreedAt"].AsString(), "2024-05-06 07:08:09");
  EXPECT_EQ(saved["agreedSysHash"].AsString().size(), 64u);
  EXPECT_TRUE(bench.page.AgreementValid());

  // Different text in System: the saved hash no longer matches.
  bench.Write("System", "[Brain]\nYou operate the computer carefully.\n");
  EXPECT_FALSE(bench.page.AgreementValid());
  bench.Post("send", "open notepad");
  EXPECT_FALSE(bench.session->Busy());
  EXPECT_EQ(bench.host.Take(), std::vector<std::string>{AgreementNeededCall()});
}

// Messages checked before they reach their handlers. While the models load, most types get the
// loading note; a send also gets the button back, while a non-empty send to a running task still
// goes through. While a task runs, opening a chat, a new chat and restarting the brain are
// refused, but listing chats passes. Zoom is checked in every case and must stay at 1.
TEST(MainPageSend, ChecksBeforeTheDispatch) {
  const std::string loading = NoteCall("The AI models are still loading — one moment.");
  const std::string stopFirst = NoteCall("Stop the running task first.");
  struct Case {
    const char* what;
    bool modelsLoading;
    bool taskRunning;
    const char* type;
    const char* text;
    std::vector<std::string> calls;
  } cases[] = {
      {"loading refuses zoom", true, false, "zoom", "zoomin", {loading}},
      {"loading refuses a send and gives the button back", true, false, "send", "hi", {loading, SendRefusedCall()}},
      {"loading refuses an empty send to a running task", true, true, "send", "", {loading, SendRefusedCall()}},
      {"loading passes a message for the running task", true, true, "send", "more",
       {R"(addMessage("user","more");)"}},
      {"loading passes the download controls", true, false, "dlcancel", "", {NoteCall("Downloads are not available yet.")}},
      {"loading refuses an answer with no question open", true, false, "askreply", "1", {loading}},
      {"a task refuses opening a chat", false, true, "chatopen", "c-1", {stopFirst}},
      {"a task refuses a new chat", false, true, "new", "", {stopFirst}},
      {"a task refuses restarting the brain", false, true, "restartbrain", "", {stopFirst}},
      {"a task allows listing chats", false, true, "chats", "20", {NoteCall("Chats are not available yet.")}},
      {"idle: opening a chat reaches the chats", false, false, "chatopen", "c-1",
       {NoteCall("Chats are not available yet.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageBench bench;
    bench.OpenSession(kEndless);
    bench.AgreeAndLoad();
    if (c.taskRunning) {
      bench.Post("send", "count to a million");
      ASSERT_TRUE(bench.session->Busy());
    }
    // Set on the main thread after the task starts, so it applies at once and the running task's
    // send can go through it.
    bench.page.SetModelsLoading(c.modelsLoading, "brain");
    // Drops the showModelLoading call so only the message's own calls are compared.
    bench.host.Take();
    bench.Post(c.type, c.text);
    EXPECT_EQ(bench.host.Take(), c.calls);
    EXPECT_DOUBLE_EQ(bench.host.zoom, 1.0);
    if (c.taskRunning) {
      // The running task is stopped and waited for before this case's bench goes away.
      bench.session->Stop();
      EXPECT_TRUE(bench.WaitForIdle());
    }
  }
}

// SetModelsLoading from another thread is queued for the main thread: nothing changes until
// PumpMainThread runs the queued work. On the main thread the change is immediate, and both
// produce a showModelLoading call in order.
TEST(MainPageSend, ModelsLoadingIsShownAndHandedOverFromOtherThreads) {
  TPageBench bench;
  bench.page.OnPageLoaded();
  bench.host.Take();
  std::thread loader([&] { bench.page.SetModelsLoading(true, "Skills"); });
  loader.join();
  EXPECT_FALSE(bench.page.ModelsLoading()) << "waits for the main thread";
  PumpMainThread(0);
  EXPECT_TRUE(bench.page.ModelsLoading());
  bench.page.SetModelsLoading(false, "");
  EXPECT_EQ(bench.host.Take(),
            (std::vector<std::string>{R"(showModelLoading(true,"Skills");)", "showModelLoading(false);"}));
}

// After a task ends, the page can keep what it learned. With a saveRecipe hook the end-of-task
// call offers it; "saverecipe" asks, "1" saves once and adds the saved notes, "0" saves nothing
// and adds no call. Without the hook the page only adds a note.
TEST(MainPageSend, WhatATaskLearnedCanBeKept) {
  const std::string rules = "[" + Rule("APPS THIS TASK TOUCHED:", "APP: notepad\nOpen it from the Start menu.") + "," +
                            Rule("ACTIONS TRIED (in order):", "Tried it.") + "," +
                            Rule("WHAT THE USER ASKED FOR:", "YES") + "," +
                            Rule("CHAT HISTORY: ", IntentAnswer("Open Notepad.")) + "]";
  const std::string scenario =
      ScenarioOf({Acts(R"([{"action":"click","target":"Notepad in the Start menu"}])"),
                  Acts(R"([{"action":"chat","value":"done","text":"Done."}])")},
                 kThinking, rules);
  struct Case {
    const char* what;
    bool store;
    const char* reply;
    bool kept;
    std::vector<std::string> calls;
  } cases[] = {
      {"kept", true, "1", true,
       {RecipeSavedCall(), NoteCall("Saved. I will use this next time something similar comes up.")}},
      {"not now", true, "0", false, {}},
      {"no task memory yet", false, "", false, {NoteCall("Keeping what the agent learned is not available yet.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageBench bench;
    bench.OpenSession(scenario);
    int saves = 0;
    if (c.store) {
      TMainPageParts later;
      later.saveRecipe = [&](TBrainSession& session) {
        ++saves;
        EXPECT_NE(session.recipe.text.find("Open it from the Start menu."), std::string::npos);
        return true;
      };
      bench.page.SetParts(later);
    }
    bench.AgreeAndLoad();
    bench.Post("send", "open notepad");
    ASSERT_TRUE(bench.WaitForIdle());
    // The page offers to keep it only where it can be kept.
    EXPECT_EQ(bench.host.Take().back(),
              TaskEndedCall(c.store, false, false, false));
    std::string asked;
    // The question is answered once, from a pump during its wait; asked keeps the showAsk call for
    // the checks below.
    bench.window.onPump = [&](int) {
      if (bench.page.AskOpen() && asked.empty()) {
        asked = bench.host.calls.back();
        bench.Post("askreply", c.reply);
      }
    };
    bench.Post("saverecipe");
    // The question and its answer happen inside this pump.
    PumpMainThread(0);
    if (c.store) {
      EXPECT_TRUE(asked.starts_with(R"(showAsk("Keep what the agent learned?",")")) << asked;
      EXPECT_NE(asked.find(R"(\n\nIt will be used when a similar task comes up later. Only worth keeping when it is actually true.")"),
                std::string::npos);
      ASSERT_FALSE(bench.host.calls.empty());
      // Removed so the remaining calls can be compared whole.
      bench.host.calls.erase(bench.host.calls.begin());  // the question
    }
    EXPECT_EQ(saves, c.kept ? 1 : 0);
    EXPECT_EQ(bench.host.Take(), c.calls);
  }
}

// A reload while a task runs and asks something gets back TaskRunningCall(true), the phase and the
// open question, and the answer still reaches that question. showCurrentChat is held back while
// the task runs and runs once after it ends.
TEST(MainPageSend, APageLoadedAgainUnderARunningTaskShowsItRunning) {
  TPageBench bench;
  bench.OpenSession(kEndless);
  int shownAgain = 0;
  TMainPageParts later;
  later.showCurrentChat = [&] { ++shownAgain; };
  bench.page.SetParts(later);
  bench.AgreeAndLoad();
  bench.Post("send", "count to a million");
  ASSERT_TRUE(bench.session->Busy());
  // Waits until the thinking phase has reached the page, so the reload has a phase to restore.
  ASSERT_TRUE(TLoopHarness::PumpUntil([&] { return bench.host.Made(SetPhaseCall("thinking")); }));
  bench.Post("pause", "1");

  // A reload while the task asks something: the page gets the task's state
  // and the open question back, then the answer reaches the question.
  std::vector<std::string> reloaded;
  bench.window.onPump = [&](int) {
    if (!bench.page.AskOpen() || !reloaded.empty()) return;
    bench.host.Take();
    bench.page.OnPageLoaded();
    reloaded = bench.host.Take();
    bench.Post("askreply", "1");
  };
  // Ask blocks and pumps the window until answered; the reload and the answer both happen inside
  // one of those pumps.
  const TConfirmAnswer answer = bench.page.Ask("Allow?", "Run it?", "Yes", "No", "");
  EXPECT_TRUE(answer.yes);
  EXPECT_TRUE(Contains(reloaded, TaskRunningCall(true))) << ::testing::PrintToString(reloaded);
  EXPECT_TRUE(Contains(reloaded, SetPhaseCall("thinking")));
  EXPECT_TRUE(Contains(reloaded, ShowAskCall("Allow?", "Run it?", "Yes", "No", "")));
  EXPECT_EQ(shownAgain, 0);  // the conversation belongs to the task until it ends

  bench.Post("pause", "0");
  // Resumes the task, then stops it with an empty send.
  bench.Post("send", "");
  ASSERT_TRUE(bench.WaitForIdle());
  EXPECT_EQ(shownAgain, 1);
  // A later load of an idle page shows no task.
  bench.host.Take();
  bench.page.OnPageLoaded();
  // An idle page's load must not mark the send button busy.
  for (const std::string& call : bench.host.Take()) EXPECT_FALSE(call.starts_with("setSendBusy(true")) << call;
}

// After StopTakingMessages every message type is dropped: no task, no page call, no usage line.
TEST(MainPageSend, AClosingWindowTakesNoMoreMessages) {
  TPageBench bench;
  bench.OpenSession(kEndless);
  bench.AgreeAndLoad();
  bench.page.StopTakingMessages();
  for (const char* type : {"send", "new", "chatopen", "agree"}) bench.Post(type, "count to a million");
  EXPECT_FALSE(bench.session->Busy());
  EXPECT_TRUE(bench.host.calls.empty());
  EXPECT_TRUE(bench.window.usage.empty());
}
