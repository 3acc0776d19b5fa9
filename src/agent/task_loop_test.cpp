// Whole tasks: the session's loop against the model-server stand-in on
// loopback (scripted replies, every request recorded) and a fake desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "agent/standin_loop.h"


TEST(TaskLoop, EndingsOfATask) {
  struct Case {
    const char* what;
    std::string scenario;
    std::string result;
    bool continueFlag;
    std::vector<std::string> assistant;  // lines shown as "assistant"
    size_t requests;
    TProviderKind provider = TProviderKind::Other;
    std::string errorPart;  // a part of the one error line shown
  };
  const Case cases[] = {
      {"done on the first turn", ScenarioOf({Acts(R"([{"action":"chat","value":"done","text":"Done."}])")}), "done",
       false, {"Done."}, 1},
      {"done in any case ends it", ScenarioOf({Acts(R"([{"action":"chat","value":" Done ","text":"Finished."}])")}),
       "done", false, {"Finished."}, 1},
      {"a question ends the task and continues later",
       ScenarioOf({Acts(R"([{"action":"chat","value":"ask","text":"Which file?"}])")}), "done", true,
       {"Which file?"}, 1},
      {"an empty value asks too", ScenarioOf({Acts(R"([{"action":"chat","text":"Go on?"}])")}), "done", true,
       {"Go on?"}, 1},
      {"a question that is not last goes on",
       ScenarioOf({Acts(R"([{"action":"chat","value":"ask","text":"Sure?"},{"action":"note","text":"x"}])"),
                   Acts(R"([{"action":"chat","value":"done","text":"Ok."}])")}),
       "done", false, {"Sure?", "Ok."}, 2},
      {"continue goes on",
       ScenarioOf({Acts(R"([{"action":"chat","value":"continue","text":"Working."}])"),
                   Acts(R"([{"action":"chat","value":"done","text":"Ok."}])")}),
       "done", false, {"Working.", "Ok."}, 2},
      {"a server error object", ScenarioOf({Acts(R"({"error":{"message":"boom"}})")}), "error", false, {}, 1,
       TProviderKind::Other, "Server error: {\"error\":{\"message\":\"boom\"}}"},
      {"a provider refusing the key",
       ScenarioOf({R"({"status": 401, "error": {"message": "bad key", "type": "auth"}})"}), "error", false, {}, 1,
       TProviderKind::OpenAI, "refused the request (http 401)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandinLoop run(c.scenario, {}, c.provider);
    EXPECT_EQ(run.loop.Run("do the thing"), c.result);
    EXPECT_EQ(run.loop.session->ContinueFlag(), c.continueFlag);
    EXPECT_EQ(run.loop.Shown("assistant"), c.assistant);
    EXPECT_EQ(run.Turns().size(), c.requests);
    const auto errors = run.loop.Shown("error");
    if (c.errorPart.empty()) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << errors[0];
    }
    EXPECT_EQ(run.loop.session->LastResult(), c.result);
    EXPECT_FALSE(run.loop.session->Busy());
  }
}

TEST(TaskLoop, TheStepLimitEndsATaskThatNeverEnds) {
  TStandinLoop run(ScenarioOf({}));
  run.loop.session->SetStepLimitForTesting(3);
  EXPECT_EQ(run.loop.Run("keep going"), "limit");
  EXPECT_EQ(run.Turns().size(), 3u);
  EXPECT_EQ(run.loop.session->StepCount(), 3);
  // Applying the settings gives the full limit back.
  run.loop.session->ApplySettings(run.loop.session->brain, run.loop.session->grounder);
  EXPECT_EQ(run.loop.session->StepLimit(), TBrainSession::kStepLimit);
}

TEST(TaskLoop, DoneInTheSameBreathAsAClickGetsTheCorrectiveNote) {
  TStandinLoop run(ScenarioOf({Acts(R"([{"action":"click","target":"OK","at":[10,20]},
                                        {"action":"chat","value":"done","text":"Clicked."}])"),
                               Acts(R"([{"action":"chat","value":"done","text":"All done."}])")}));
  EXPECT_EQ(run.loop.Run("press OK"), "done");
  EXPECT_EQ(Calls(run.loop.desktop.ScreenCalls()), "click(OK||10,20) ");
  // The early done is neither shown nor believed; the next request says why.
  EXPECT_EQ(run.loop.Shown("assistant"), std::vector<std::string>{"All done."});
  ASSERT_EQ(run.Turns().size(), 2u);
  EXPECT_EQ(run.ChatText(0).find("You called that DONE"), std::string::npos);
  EXPECT_NE(run.ChatText(1).find("ACTION NOTES (what happened when you last acted):\r\nYou called that DONE in the "
                                 "same breath"),
            std::string::npos);
  // The click went through the table: statistics, task log, action line, phase.
  EXPECT_NE(std::find(run.loop.features.begin(), run.loop.features.end(), "click"), run.loop.features.end());
  EXPECT_EQ(run.loop.session->task.log, std::vector<std::string>{"click -> OK"});
  EXPECT_TRUE(run.loop.Reported("task", "<b class=\"high-lite\">click</b> → OK"));
  EXPECT_TRUE(run.loop.Reported("phase", "executing"));
}

TEST(TaskLoop, StopDuringABrainCallEndsTheTaskAtOnce) {
  TStandinLoop run(ScenarioOf(
      {R"({"content_json": [{"action":"click","target":"OK","at":[1,1]}], "delay_ms": 60000})"}));
  run.loop.Begin("press OK");
  // The server holds the request; stop while the brain "thinks".
  ASSERT_TRUE(TLoopHarness::PumpUntil([&] { return run.Turns().size() == 1; }));
  run.loop.session->Stop();
  EXPECT_EQ(run.loop.WaitForEnd(), "stopped");
  EXPECT_TRUE(run.loop.desktop.ScreenCalls().empty());
  EXPECT_TRUE(run.loop.Shown("error").empty());
  EXPECT_EQ(run.Turns().size(), 1u);
  EXPECT_EQ(run.loop.desktop.BrainCaptures(), 1);
}

TEST(TaskLoop, ThreeFailedCapturesInARowEndTheTask) {
  TStandinLoop run(ScenarioOf({}));
  run.loop.desktop.ScriptCaptures({"fail", "empty", "ok", "fail", "fail", "fail"});
  EXPECT_EQ(run.loop.Run("look"), "error");
  std::vector<std::string> failures;
  for (const std::string& line : run.loop.Shown("task")) {
    if (line.find("capture FAILED") != std::string::npos) failures.push_back(line);
  }
  const std::string black = " — frame was BLACK (mean 0, lit 0 of 1000)";
  const std::vector<std::string> expected = {
      "capture FAILED (1 in a row)" + black, "capture FAILED (2 in a row) — the capture returned an EMPTY image",
      "capture FAILED (1 in a row)" + black, "capture FAILED (2 in a row)" + black,
      "capture FAILED (3 in a row)" + black};
  EXPECT_EQ(failures, expected);
  EXPECT_EQ(run.loop.Shown("error"),
            std::vector<std::string>{"I cannot see the screen right now, so I have to stop. Please restart the app."});
  EXPECT_EQ(run.Turns().size(), 1u);  // only the good picture reached the brain
}

TEST(TaskLoop, ActionsWhoseResultMustBeSeenDropTheRestOfTheReply) {
  struct Case {
    const char* what;
    bool wired;
    const char* nextRequestHas;
  };
  const Case cases[] = {
      {"a wired handler", true, "FILE CONTENT of \"x.txt\""},
      {"no handler", false, "not available: load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int loads = 0;
    const auto adjust = [&](TAgentOps& ops) {
      if (!c.wired) return;
      ops.handlers["load"] = [&](TBrainSession& session, const TActionFields& action) {
        ++loads;
        EXPECT_EQ(action.value, "x.txt");
        ASSERT_NE(session.CurrentActionMessage(), nullptr);
        session.AddData("FILE CONTENT of \"x.txt\":\r\n1: hello", 3);
      };
    };
    TStandinLoop run(ScenarioOf({Acts(R"([{"action":"load","value":"x.txt"},{"action":"click","at":[5,5]}])"),
                                 Acts(R"([{"action":"chat","value":"done","text":"Read it."}])")}),
                     adjust);
    EXPECT_EQ(run.loop.Run("read x.txt"), "done");
    EXPECT_EQ(loads, c.wired ? 1 : 0);
    EXPECT_TRUE(run.loop.desktop.ScreenCalls().empty()) << Calls(run.loop.desktop.ScreenCalls());
    EXPECT_NE(run.ChatText(1).find(c.nextRequestHas), std::string::npos) << run.ChatText(1);
    EXPECT_TRUE(run.loop.Reported("task", "📄 load</b> → x.txt"));
  }
}

TEST(TaskLoop, AMessageTypedDuringATaskJoinsAtTheNextTurn) {
  TStandinLoop run(ScenarioOf({Acts(R"([{"action":"note","text":"SAW: Notepad"},{"action":"click","target":"File"}])"),
                               Acts(R"([{"action":"chat","value":"done","text":"Saved."}])")},
                              kThinking, SideRules("open notepad", {Rule("and save it", IntentAnswer("and save it"))})));
  TBrainSession& session = *run.loop.session;
  run.loop.desktop.onScreenAction = [&](const TScreenCall& call) {
    if (call.name == "click") session.AddUserMessage("and save it");
  };
  EXPECT_EQ(run.loop.Run("open notepad"), "done");
  EXPECT_EQ(run.loop.Shown("user"), (std::vector<std::string>{"open notepad", "and save it"}));
  // Shown at once: before the next turn's brain call.
  const auto& reports = run.loop.reports;
  const auto userAt = std::find_if(reports.begin(), reports.end(),
                                   [](const TReportLine& line) { return line.shown == "and save it"; });
  const auto secondThinking = std::find_if(userAt, reports.end(), [](const TReportLine& line) {
    return line.kind == "phase" && line.shown == "thinking";
  });
  EXPECT_NE(secondThinking, reports.end());
  // It reached the brain with its time stamp, and the new goal was shown.
  EXPECT_EQ(run.ChatText(0).find("and save it"), std::string::npos);
  EXPECT_NE(run.ChatText(1).find("User: [2024-05-06 07:08] and save it"), std::string::npos) << run.ChatText(1);
  EXPECT_TRUE(run.loop.Reported("task", "🎯 intent</b> → open notepad"));
  EXPECT_TRUE(run.loop.Reported("task", "🎯 intent</b> → and save it"));
  // In the history after the click, with the intent that followed it.
  std::vector<std::string> contents;
  for (const Json& message : session.History().GetItems()) contents.push_back(message["content"].AsString());
  const auto click = std::find(contents.begin(), contents.end(), R"({"action":"click","target":"File"})");
  const auto typed = std::find(contents.begin(), contents.end(), "[2024-05-06 07:08] and save it");
  ASSERT_NE(click, contents.end());
  ASSERT_NE(typed, contents.end());
  EXPECT_LT(click, typed);
  EXPECT_EQ(*(typed + 1), R"({"action":"intent","text":"and save it"})");
}

TEST(TaskLoop, DrawnPaths) {
  struct Case {
    const char* what;
    const char* path;
    std::string calls;
    bool badPathNote;
  };
  const Case cases[] = {
      {"two points press, move and release", "[[100,100],[300,100]]",
       "mouse_down(||100,100) mouse_move(||300,100) mouse_up(||-1,-1) ", false},
      {"one point is refused with a note", "[[100,100]]", "", true},
      {"points off the picture are skipped silently", "[[2000,2000],[2500,2100]]", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStandinLoop run(ScenarioOf({Acts(std::string(R"([{"action":"mouse_path","path":)") + c.path + "}]"),
                                 Acts(R"([{"action":"chat","value":"done","text":"Drawn."}])")}));
    EXPECT_EQ(run.loop.Run("draw a line"), "done");
    EXPECT_EQ(Calls(run.loop.desktop.ScreenCalls()), c.calls);
    const std::string next = run.ChatText(1);
    EXPECT_EQ(next.find("Nothing was drawn") != std::string::npos, c.badPathNote) << next;
    // A drawn path is the last action of the next request; the others left nothing to tell.
    EXPECT_EQ(next.find("Your last action: {\"action\":\"mouse_path\"") != std::string::npos, !c.calls.empty())
        << next;
    if (!c.badPathNote && c.calls.empty()) {
      EXPECT_EQ(next.find("ACTION NOTES (what happened"), std::string::npos) << next;
    }
    // A refused path leaves no trace in the history; a skipped one never entered it.
    bool inHistory = false;
    for (const Json& message : run.loop.session->History().GetItems()) {
      inHistory = inHistory || message["content"].AsString().find("mouse_path") != std::string::npos;
    }
    EXPECT_EQ(inHistory, !c.calls.empty());
  }
}

TEST(TaskLoop, RepliesTheLoopCannotUse) {
  const std::string empty = R"({"raw_body": ""})";
  const std::string unreadable = R"({"content": "[{\"action\":}]"})";
  const std::string done = Acts(R"([{"action":"chat","value":"done","text":"Ok."}])");
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::string result;
    std::string secondRequestHas;
    std::string error;
  };
  const Case cases[] = {
      {"empty twice", {empty, empty}, "error", "Your last reply was empty",
       "The model gave no usable reply. Please try again, or rephrase."},
      {"unreadable twice", {unreadable, unreadable}, "error", "could not be read as actions",
       "Sorry, I got a bit confused. Could you rephrase what you need?"},
      {"one allowance for both", {empty, unreadable}, "error", "Your last reply was empty",
       "Sorry, I got a bit confused. Could you rephrase what you need?"},
      {"a good reply after the allowance", {empty, done}, "done", "Your last reply was empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string scenario = R"({"replies": [)";
    for (size_t i = 0; i < c.replies.size(); ++i) scenario += (i ? "," : "") + c.replies[i];
    scenario += R"(], "rules": )" + SideRules() + "}";
    TStandinLoop run(scenario);
    EXPECT_EQ(run.loop.Run("do it"), c.result);
    EXPECT_NE(run.ChatText(1).find(c.secondRequestHas), std::string::npos) << run.ChatText(1);
    const std::vector<std::string> errors = c.error.empty() ? std::vector<std::string>{} : std::vector{c.error};
    EXPECT_EQ(run.loop.Shown("error"), errors);
  }
}

TEST(TaskLoop, AReplyWithoutAnyActionIsAnAnswerToTheUser) {
  // The parser turns prose into actions, so only a brain call of another kind
  // can bring a reply with nothing in it.
  TLoopHarness loop;
  loop.Open("http://127.0.0.1:9/unused", [](TAgentOps& ops) {
    ops.RunIntent = [](TBrainSession&, const std::string&) { return std::string("answer the question"); };
    ops.AskBrain = [](TBrainSession&, const TBrainContext&, const std::string&) {
      TBrainReply reply;
      reply.raw = "The answer is {42}.";
      reply.actions = "[]";
      return reply;
    };
  });
  EXPECT_EQ(loop.Run("what is six times seven"), "done");
  EXPECT_EQ(loop.Shown("assistant"), std::vector<std::string>{"The answer is 42."});
}

TEST(TaskLoop, AnUnreachableServerEndsTheTaskWithTheRightWords) {
  SetChatRetryPause(std::chrono::milliseconds(0));
  struct Case {
    TProviderKind provider;
    const char* words;
  };
  const Case cases[] = {
      {TProviderKind::Internal, "I could not reach the AI model server"},
      {TProviderKind::OpenAI, "I could not reach the model's provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    TLoopHarness loop;
    // Nothing listens on the discard port of the loopback address.
    loop.Open("http://127.0.0.1:9/v1/chat/completions", {}, c.provider);
    EXPECT_EQ(loop.Run("hello"), "error");
    const auto errors = loop.Shown("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.words, 0), 0u) << errors[0];
  }
  SetChatRetryPause(std::chrono::milliseconds(1500));
}

TEST(TaskLoop, FailuresOfTheModelAreShownInTheUsersLanguageWithoutAskingIt) {
  SetChatRetryPause(std::chrono::milliseconds(0));
  struct Case {
    const char* what;
    const char* language;
    bool reachable;  // the provider answers 401; else nothing listens
    const char* shown;  // the start of the line shown
    int translations;   // texts handed to the model for translation
  };
  const Case cases[] = {
      {"unreachable, shipped text", "German", false, "Ich konnte den Anbieter des Modells nicht erreichen.", 0},
      {"unreachable, no shipped text: English at once", "Klingon", false, "I could not reach the model's provider", 0},
      {"refused, shipped text", "French", true, "Le fournisseur du modèle a refusé la requête (http 401)", 0},
      {"refused, no shipped text: the model translates", "Klingon", true,
       "Klingon: The model's provider refused the request (http 401)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int translations = 0;
    const std::string language = c.language;
    const auto setUp = [&](TAgentOps& ops) {
      ops.DetectLanguage = [language](TBrainSession&, const std::string&) { return language; };
      ops.Translate = [&translations](std::string_view text, std::string_view to) {
        ++translations;
        return std::string(to) + ": " + std::string(text);
      };
    };
    // One harness at a time: each owns the main thread.
    std::optional<TStandinLoop> run;
    std::optional<TLoopHarness> unreachable;
    TLoopHarness* loop = nullptr;
    if (c.reachable) {
      run.emplace(ScenarioOf({R"({"status": 401, "error": {"message": "bad key", "type": "auth"}})"}), setUp,
                  TProviderKind::OpenAI);
      loop = &run->loop;
    } else {
      // Nothing listens on the discard port of the loopback address.
      loop = &unreachable.emplace();
      loop->Open("http://127.0.0.1:9/v1/chat/completions", setUp, TProviderKind::OpenAI);
    }
    EXPECT_EQ(loop->Run("hallo"), "error");
    const auto errors = loop->Shown("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.shown, 0), 0u) << errors[0];
    EXPECT_EQ(translations, c.translations);
  }
  SetChatRetryPause(std::chrono::milliseconds(1500));
}

TEST(TaskLoop, ACutOffTypeIsRefusedAndTheChatStillShows) {
  TStandinLoop run(ScenarioOf({Acts(R"([{"action":"type","text":"half a po","cut":true},
                                        {"action":"chat","value":"ask","text":"Ready?"}])")}));
  EXPECT_EQ(run.loop.Run("type a poem"), "done");
  EXPECT_TRUE(run.loop.desktop.ScreenCalls().empty());
  EXPECT_TRUE(run.loop.Reported("task", "Reply was CUT OFF mid-text — \"type\" refused"));
  EXPECT_EQ(run.loop.Shown("assistant"), std::vector<std::string>{"Ready?"});
  EXPECT_NE(run.loop.session->PendingNote().find("cut off"), std::string::npos);
  EXPECT_TRUE(run.loop.session->correctiveFlag);
}

TEST(TaskLoop, TextsForTheUserAreTranslated) {
  TStandinLoop run(ScenarioOf({Acts(R"([{"action":"talk","text":"Opening it"},{"action":"wait","value":"2500"}])"),
                               Acts(R"([{"action":"chat","value":"done","text":"Done [[settings]]"}])")}),
                   [](TAgentOps& ops) {
                     ops.DetectLanguage = [](TBrainSession&, const std::string&) { return std::string("German"); };
                     ops.Translate = [](std::string_view text, std::string_view language) {
                       return std::string(language) + ": " + std::string(text);
                     };
                   });
  const int64_t before = run.loop.clock->NowMs();
  EXPECT_EQ(run.loop.Run("öffne es"), "done");
  ASSERT_EQ(run.loop.Shown("talk"), std::vector<std::string>{"German: Opening it"});
  EXPECT_EQ(run.loop.Shown("assistant"), std::vector<std::string>{"German: Done [[settings]]"});
  for (const TReportLine& line : run.loop.reports) {
    if (line.kind == "talk") {
      EXPECT_EQ(line.untranslated, "Opening it");
    }
  }
  // The history keeps what the user saw beside the action.
  bool found = false;
  for (const Json& message : run.loop.session->History().GetItems()) {
    if (message["displayRole"].AsString() == "talk") {
      found = true;
      EXPECT_EQ(message["display"].AsString(), "German: Opening it");
    }
  }
  EXPECT_TRUE(found);
  // The wait slept on the session's clock, with its countdown line.
  EXPECT_GE(run.loop.clock->NowMs() - before, 2600);
  EXPECT_TRUE(run.loop.Reported("task", "data-ms=\"2500\""));
}

TEST(TaskLoop, AnOperationThatIsNotWiredTellsTheBrain) {
  TStandinLoop run(ScenarioOf({Acts(R"([{"action":"click","target":"OK"}])"),
                               Acts(R"([{"action":"chat","value":"done","text":"Ok."}])")}),
                   [](TAgentOps& ops) { ops.ExecuteScreenAction = {}; });
  EXPECT_EQ(run.loop.Run("press OK"), "done");
  EXPECT_NE(run.ChatText(1).find("not available: ExecuteScreenAction (\"click\" was not done)"), std::string::npos)
      << run.ChatText(1);
}
