// The capture operations over a screen held in memory: what the session's
// screen state and the settings make of each picture, and what the pictures
// leave in the session.
#include "app/capture_ops.h"

#include <gtest/gtest.h>

#include <optional>

#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "base/main_thread.h"
#include "screen/jpeg_codec.h"
#include "screen/memory_picture_source.h"
#include "screen/picture_test_support.h"

namespace {

class FakeTracking : public TrackingDesktop {
 public:
  explicit FakeTracking(MemoryPictureSource& source) : source_(source) {}
  bool CollectWindowSet(const std::string& program) override { return source_.CollectWindowSet(program).has_value(); }
  ForegroundWindow Foreground() override { return front; }
  ForegroundWindow front;

 private:
  MemoryPictureSource& source_;
};

// A desktop with the duplication: every settle wait sees no change.
class QuietProbe : public SettleProbe {
 public:
  bool DuplicationAvailable() override { return true; }
  ScreenRect Region() override { return {0, 0, 1920, 1080}; }
  bool WaitChange(const ScreenRect&, int) override { return false; }
  int RegionDirty(const ScreenRect&) override { return 0; }
  std::optional<std::string> PictureSignature() override { return std::nullopt; }
  bool Stopped() override { return false; }
  void Sleep(int) override {}
  int64_t NowMs() override { return 0; }
};

struct SeenAttempt {
  int mode = 0;
  PictureRequest request;
  RenderSwitches region;
  bool hide = false;
};

// The test's thread is the main thread, so every attempt runs at once.
class CaptureOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    // A session's stop (the previous test's, at its end) holds until a task starts.
    StopWaitingFlag() = false;
    TCapturePlatform platform;
    platform.attempt = [this](CaptureJob& job, const RenderSwitches& region, bool hide) {
      attempts.push_back({job.mode, job.request, region, hide});
      if (failWith) {
        job.error = *failWith;
        return false;
      }
      return PerformCaptureJob(job, builder, source, &tracking, region);
    };
    platform.sleep = [](int) {};
    platform.settleProbe = [this](const std::string& target, bool, std::function<bool(std::string&)> bare) {
      settleTargets.push_back(target);
      std::string jpeg;
      bareWorked = bare(jpeg) && !jpeg.empty();
      return std::make_unique<QuietProbe>();
    };
    TAgentOps ops;
    WireCaptureOps(ops, cell, platform);
    session = std::make_unique<TBrainSession>("", std::move(ops), TSessionHooks{});
    SetDefaultVisionLimits(session->brain.vision);
    SetDefaultVisionLimits(session->grounder.vision);
  }
  void TearDown() override {
    session.reset();
    ShutdownMainThread();
  }

  // A model picture as the task loop asks for it.
  TCaptureJob Picture(bool grounder = false) {
    TCaptureJob job;
    job.config = grounder ? session->grounder : session->brain;
    job.session = session.get();
    job.noCursor = grounder;
    EXPECT_TRUE(session->Ops().RunCaptureJob(job)) << session->Ops().LastCaptureError();
    return job;
  }

  MemoryPictureSource source{SolidFrame(1920, 1080, Grey(160))};
  FakeTracking tracking{source};
  PictureBuilder builder;
  std::shared_ptr<TAppOpsSettingsCell> cell = std::make_shared<TAppOpsSettingsCell>();
  std::unique_ptr<TBrainSession> session;
  std::vector<SeenAttempt> attempts;
  std::optional<std::string> failWith;
  std::vector<std::string> settleTargets;
  bool bareWorked = false;
};

TEST_F(CaptureOps, TheBrainPictureHandsTheSettingsToTheSession) {
  TAppOpsSettings settings;
  settings.screenGrid = true;
  settings.screenMark = false;
  settings.windowHide = true;
  settings.brainZoom = false;
  settings.grounderIsBrain = false;
  cell->Set(settings);
  const TCaptureJob brain = Picture();
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_TRUE(attempts[0].request.screenGrid);
  EXPECT_FALSE(attempts[0].request.screenMark);
  EXPECT_FALSE(attempts[0].request.noCursor);
  EXPECT_TRUE(attempts[0].hide);
  EXPECT_FALSE(session->screen.brainZoom);
  EXPECT_FALSE(session->screen.grounderIsBrain);
  EXPECT_TRUE(session->ScreenGrid());
  // The geometry of the new picture comes back with the job: the 1920 x 1080
  // screen on a square canvas.
  EXPECT_EQ(brain.config.vision.canvasW, 1920);
  EXPECT_EQ(brain.config.vision.canvasH, 1920);
  auto decoded = DecodeJpeg(brain.jpeg);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->width, 1920);

  // A change reaches the next brain picture; the grounder's goes without the cursor.
  settings.brainZoom = true;
  settings.screenGrid = false;
  cell->Set(settings);
  Picture(true);
  EXPECT_TRUE(attempts.back().request.noCursor);
  Picture();
  EXPECT_TRUE(session->screen.brainZoom);
  EXPECT_FALSE(session->ScreenGrid());
}

TEST_F(CaptureOps, PicturesFollowTheTrackedTarget) {
  source.SetWindowSet("notepad.exe", {200, 100, 800, 600});
  const struct {
    const char* name;
    std::string target;
    bool inputHappened, targetLost;
    std::string expectTarget;
    bool expectWindow;
  } cases[] = {
      {"input brings the foreground program", "", true, false, "notepad.exe", true},
      {"a kept target without input", "notepad.exe", false, false, "notepad.exe", true},
      {"a lost target gives the whole screen", "gone.exe", true, true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tracking.front = {7, false, true, "notepad.exe"};
    session->screen.targetProgram = c.target;
    session->screen.inputHappened = c.inputHappened;
    session->screen.targetLost = c.targetLost;
    const TCaptureJob brain = Picture();
    EXPECT_EQ(session->screen.targetProgram, c.expectTarget);
    // The copy the window's timer reads on its own thread.
    EXPECT_EQ(session->PictureTarget(), c.expectTarget);
    EXPECT_FALSE(session->screen.inputHappened);
    EXPECT_FALSE(session->screen.targetLost);
    EXPECT_EQ(brain.config.vision.isWindow, c.expectWindow);
    // The settle wait after an action looks at what the picture showed, with
    // a bare picture of it.
    session->Ops().WaitScreenSettle(100, 0, 10);
    ASSERT_FALSE(settleTargets.empty());
    EXPECT_EQ(settleTargets.back(), c.expectTarget);
    EXPECT_TRUE(bareWorked);
    EXPECT_TRUE(attempts.back().request.bare);
  }
}

TEST_F(CaptureOps, AZoomRequestIsTakenByTheNextBrainPictureOnly) {
  session->screen.zoomPending = true;
  session->screen.zoomX = 960;
  session->screen.zoomY = 540;
  // The grounder's picture leaves the request for the brain.
  Picture(true);
  EXPECT_FALSE(attempts.back().request.zoom.has_value());
  EXPECT_TRUE(session->screen.zoomPending);

  const TCaptureJob zoomed = Picture();
  ASSERT_TRUE(attempts.back().request.zoom.has_value());
  EXPECT_EQ(*attempts.back().request.zoom, (ScreenPoint{960, 540}));
  EXPECT_FALSE(session->screen.zoomPending);
  EXPECT_EQ(session->screen.zoomX, -1);
  EXPECT_DOUBLE_EQ(zoomed.config.vision.scaleX, 0.5);  // a 720-pixel region shown 1440 wide

  const TCaptureJob next = Picture();
  EXPECT_FALSE(attempts.back().request.zoom.has_value());
  EXPECT_DOUBLE_EQ(next.config.vision.scaleX, 1.0);
}

TEST_F(CaptureOps, ACloseUpIsAPlainCopyOfItsRectangle) {
  TAppOpsSettings settings;
  settings.screenGrid = true;
  settings.screenMark = true;
  cell->Set(settings);
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "forced plain" : "not forced");
    TCaptureJob job;
    job.mode = 3;
    job.left = 100;
    job.top = 50;
    job.width = 600;
    job.height = 400;
    job.outWidth = 300;
    job.outHeight = 200;
    job.quality = 80;
    job.forcePlain = plain;
    ASSERT_TRUE(session->Ops().RunCaptureJob(job)) << session->Ops().LastCaptureError();
    EXPECT_EQ(attempts.back().mode, 3);
    EXPECT_FALSE(attempts.back().region.compose);
    EXPECT_EQ(attempts.back().region.grid, !plain);
    EXPECT_EQ(attempts.back().region.cursor, !plain);
    EXPECT_EQ(source.lastRect(), (ScreenRect{100, 50, 600, 400}));
    auto decoded = DecodeJpeg(job.jpeg);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->width, 300);
    EXPECT_EQ(decoded->height, 200);
  }
}

TEST_F(CaptureOps, AFailedCaptureNamesItsStepUntilOneSucceeds) {
  failWith = "frame was BLACK (mean 0, lit 0 of 1000)";
  TCaptureJob job;
  job.config = session->brain;
  job.session = session.get();
  EXPECT_FALSE(session->Ops().RunCaptureJob(job));
  EXPECT_FALSE(job.success);
  EXPECT_TRUE(job.jpeg.empty());
  EXPECT_EQ(attempts.size(), 24u);
  EXPECT_EQ(session->Ops().LastCaptureError(), *failWith);
  // The geometry of a failed picture is not handed back.
  EXPECT_EQ(job.config.vision.canvasW, 0);
  failWith.reset();
  Picture();
  EXPECT_EQ(session->Ops().LastCaptureError(), "");
}

}  // namespace
