// What the loop does after each kind of action: every action that sends input
// to the PC (and only those) makes the next picture follow the foreground.
#include <gtest/gtest.h>

#include <atomic>

#include "agent/standin_loop.h"
#include "agent/turn_context.h"

namespace {

TEST(ActionDispatch, EveryInputActionAndOnlyThoseMakeThePictureFollowTheForeground) {
  const struct {
    const char* action;
    bool input;
  } cases[] = {
      {R"({"action":"click","target":"OK"})", true},
      {R"({"action":"double_click","target":"OK"})", true},
      {R"({"action":"right_click","target":"OK"})", true},
      {R"({"action":"middle_click","target":"OK"})", true},
      {R"({"action":"long_click","target":"OK"})", true},
      {R"({"action":"type","text":"hello"})", true},
      {R"({"action":"key","text":"enter"})", true},
      {R"({"action":"key_down","text":"shift"})", true},
      {R"({"action":"key_up","text":"shift"})", true},
      {R"({"action":"mouse_scroll","value":"down"})", true},
      {R"({"action":"mouse_down","target":"OK"})", true},
      {R"({"action":"mouse_move","target":"OK"})", true},
      {R"({"action":"mouse_up"})", true},
      {R"({"action":"mouse_path","path":[[10,10],[20,20]]})", true},
      {R"({"action":"open_url","value":"https://example.com"})", true},
      {R"({"action":"window","value":"Notepad"})", true},
      {R"({"action":"wait","value":"100"})", false},
      {R"({"action":"remember","text":"the total"})", false},
      {R"({"action":"calculate","value":"1+1"})", false},
      {R"({"action":"zoom","target":"the total"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::atomic<int> secondTurnSawInput{-1};
    std::atomic<int> turns{0};
    const auto adjust = [&](TAgentOps& ops) {
      // The real capture consumes the flag before every turn; the fake
      // desktop does not, so the first turn does it here.
      ops.BuildContext = [&](TBrainSession& session) {
        if (++turns == 2) secondTurnSawInput = session.screen.inputHappened ? 1 : 0;
        session.screen.inputHappened = false;
        return BuildTurnContext(session);
      };
    };
    TStandinLoop run(ScenarioOf({Acts(std::string("[") + c.action + "]"),
                                 Acts(R"([{"action":"chat","value":"done","text":"Ok."}])")}),
                     adjust);
    EXPECT_EQ(run.loop.Run("do it"), "done");
    EXPECT_EQ(secondTurnSawInput.load(), c.input ? 1 : 0);
  }
}

}  // namespace
