// Screen actions on the Wine desktop, received by our input recorder window:
// clicks land on the pixel the picture geometry maps the brain's point to,
// typed text arrives whole in any script, key combinations in order, a drawn
// path as a drag, and nothing reaches this program's own window.
#include "agent/screen_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "agent/brain_session.h"
#include "agent/macro_steps.h"
#include "agent/stop_waiting.h"
#include "base/main_thread.h"
#include "base/win_include.h"
#include "testing/input_recorder_client.h"

namespace {

using Lines = std::vector<std::string>;

// The brain's picture of a 1920 x 1080 screen: 0..1000 on both axes of a
// square canvas, the screen shown as 1000 x 500 between bands of 250.
TLLMVision BrainPicture() {
  TLLMVision v;
  SetDefaultVisionLimits(v);
  v.scaleX = 1.92;
  v.scaleY = 2.16;
  v.contentW = 1000;
  v.contentH = 500;
  v.canvasW = v.canvasH = 1000;
  v.padY = 250;
  return v;
}

class ScreenActionsOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    StopWaitingFlag() = false;
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    auto recorder = input_recorder::Client::Start(300, 200, 640, 480);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    recorder_ = std::move(*recorder);
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), TSessionHooks{});
    session_->brain.vision = BrainPicture();
    session_->screen.brainZoom = false;
    session_->screen.targetProgram = "input_recorder.exe";
    desk_ = NewWindowsActingDesk();
  }
  void TearDown() override {
    session_.reset();
    recorder_.reset();
    ShutdownMainThread();
  }

  std::string Run(const std::string& name, const std::string& text, const std::string& value, int x, int y) {
    return ExecuteScreenAction(*session_, *desk_, name, "", text, value, x, y);
  }
  // The recorder's events of these kinds that came after `from` lines.
  Lines NewEvents(size_t from, std::initializer_list<const char*> words) const {
    Lines all = recorder_->Lines();
    Lines kept;
    for (size_t i = from; i < all.size(); ++i) {
      for (const char* word : words) {
        if (all[i].rfind(std::string(word) + " ", 0) == 0) kept.push_back(all[i]);
      }
    }
    return kept;
  }
  size_t Mark() const { return recorder_->Lines().size(); }
  // Waits until `last` has come `times` times since the mark (an earlier
  // case's identical line must not end the wait), then returns the events
  // since the mark. The bound only catches input that never arrives.
  Lines EventsUntil(size_t from, const std::string& last, std::initializer_list<const char*> words,
                    size_t times = 1) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      const Lines all = recorder_->Lines();
      if (from <= all.size() && static_cast<size_t>(std::count(all.begin() + from, all.end(), last)) >= times) break;
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "never came: " << last;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return NewEvents(from, words);
  }

  std::unique_ptr<input_recorder::Client> recorder_;
  std::unique_ptr<TBrainSession> session_;
  std::unique_ptr<TActingDesk> desk_;
};

// (250, 400) is (480, 324) on the screen; (300, 450) is (576, 432).
TEST_F(ScreenActionsOnTheDesktop, PointerActionsLandOnTheMappedPixel) {
  const struct {
    std::string name, text, value;
    int x, y;
    Lines events;
  } cases[] = {
      {"click", "", "", 250, 400, {"down left 480 324", "up left 480 324"}},
      {"right_click", "", "", 300, 450, {"down right 576 432", "up right 576 432"}},
      {"double_click", "", "", 250, 400,
       {"down left 480 324", "up left 480 324", "down left 480 324", "up left 480 324"}},
      {"middle_click", "", "", 300, 450, {"down middle 576 432", "up middle 576 432"}},
      {"mouse_scroll", "3", "up", 250, 400, {"wheel 360 480 324"}},
      {"mouse_scroll", "2", "", 300, 450, {"wheel -240 576 432"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.value);
    const size_t from = Mark();
    EXPECT_EQ(Run(c.name, c.text, c.value, c.x, c.y), "");
    const auto times = static_cast<size_t>(std::count(c.events.begin(), c.events.end(), c.events.back()));
    EXPECT_EQ(EventsUntil(from, c.events.back(), {"down", "up", "wheel"}, times), c.events);
  }
}

TEST_F(ScreenActionsOnTheDesktop, TypedTextArrivesWholeAndTheClipboardComesBack) {
  ASSERT_TRUE(desk_->SetClipboardText("the user's own clipboard"));
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C \xE2\x80\x94 na\xC3\xAFve \xE2\x98\x95\nzweite Zeile";
  const size_t from = Mark();
  EXPECT_EQ(Run("type", text, "", -1, -1), "");
  const std::string pasted =
      "paste Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\x96\xE7\x95\x8C \xE2\x80\x94 na\xC3\xAFve \xE2\x98\x95\\nzweite Zeile";
  EXPECT_EQ(EventsUntil(from, "keyup 17", {"keydown", "keyup", "paste"}),
            (Lines{"keydown 17", "keydown 86", pasted, "keyup 86", "keyup 17"}));
  EXPECT_EQ(desk_->ClipboardText(), "the user's own clipboard");
}

TEST_F(ScreenActionsOnTheDesktop, KeyCombinationsArriveInOrder) {
  const size_t from = Mark();
  EXPECT_EQ(Run("key", "shift+a, ctrl+end, F5", "", -1, -1), "");
  EXPECT_EQ(EventsUntil(from, "keyup 116", {"keydown", "keyup"}),
            (Lines{"keydown 16", "keydown 65", "keyup 65", "keyup 16", "keydown 17", "keydown 35", "keyup 35",
                   "keyup 17", "keydown 116", "keyup 116"}));
}

TEST_F(ScreenActionsOnTheDesktop, ADrawnPathIsADrag) {
  TActionFields path;
  path.name = "mouse_path";
  path.path = Json::Parse("[[250,400],[300,450],[350,420]]").value();
  const TMacroSteps steps = BuildMacroSteps(path, session_->brain.vision, 0);
  ASSERT_GE(steps.size(), 4u);
  const size_t from = Mark();
  for (const TMacroStep& step : steps) {
    ASSERT_EQ(ExecuteScreenAction(*session_, *desk_, step.kind, step.target, step.text, step.value, step.x, step.y),
              "");
  }
  // (350, 420) is (672, 367) on the screen.
  const Lines events = EventsUntil(from, "up left 672 367", {"down", "up", "drag"});
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "down left 480 324");
  EXPECT_EQ(events.back(), "up left 672 367");
  bool passedMiddle = false;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    SCOPED_TRACE(events[i]);
    std::istringstream fields(events[i]);
    std::string word;
    int x = 0;
    int y = 0;
    fields >> word >> x >> y;
    EXPECT_EQ(word, "drag");
    EXPECT_GE(x, 480);  // the stroke runs left to right inside the path's box
    EXPECT_LE(x, 672);
    EXPECT_GE(y, 300);
    EXPECT_LE(y, 450);
    passedMiddle = passedMiddle || (x == 576 && y == 432);
  }
  EXPECT_TRUE(passedMiddle);
}

// A window of this process covering part of the screen.
LRESULT CALLBACK OwnProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_LBUTTONDOWN) ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return DefWindowProcW(window, message, w, l);
}

TEST_F(ScreenActionsOnTheDesktop, NothingReachesOurOwnWindow) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = OwnProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.lpszClassName = L"QuavelOwnTestWindow";
  RegisterClassW(&wc);
  HWND own = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, L"Our own window",
                             WS_POPUP | WS_VISIBLE, 1200, 600, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(own, nullptr);
  int clicks = 0;
  SetWindowLongPtrW(own, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&clicks));
  const size_t from = Mark();
  // (700, 574) is (1344, 700): on our window.
  EXPECT_EQ(Run("click", "", "", 700, 574), session_->Prompts().GetText("Brain", "Own Window Front"));
  // A click beside it still reaches the recorder, so the refusal was the guard's.
  EXPECT_EQ(Run("click", "", "", 250, 400), "");
  EXPECT_TRUE(recorder_->WaitForLine("up left 480 324"));
  PumpMainThread(50);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(NewEvents(from, {"down", "up"}), (Lines{"down left 480 324", "up left 480 324"}));
  DestroyWindow(own);
}

}  // namespace
