// The grounder against a real chat-completions server on loopback whose
// answers the test scripts, over a made-up desktop.
#include "agent/grounder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/scripted_model_server.h"
#include "agent/task_loop_fixture.h"
#include "base/base64.h"
#include "screen/fake_acting_desk.h"
#include "screen/jpeg_codec.h"

namespace {

using namespace std::chrono_literals;

std::string Completion(std::string_view content) {
  Json body = Json::MakeObject();
  Json choice = Json::MakeObject();
  choice["message"]["role"] = "assistant";
  choice["message"]["content"] = content;
  body["choices"].Push(std::move(choice));
  return body.Dump();
}

// A 1920 x 1080 screen. The brain answers in picture pixels of a 960 x 540
// picture; the grounder in 0..1000 of a 1000 x 1000 canvas holding the screen
// as 1000 x 500 between bands of 250.
TLLMVision BrainVision() {
  TLLMVision v;
  SetDefaultVisionLimits(v);
  v.norm = 0;
  v.scaleX = v.scaleY = 2;
  v.contentW = v.canvasW = 960;
  v.contentH = v.canvasH = 540;
  return v;
}
TLLMVision GrounderVision() {
  TLLMVision v;
  SetDefaultVisionLimits(v);  // norm 1000, min 1000: zoom box 600, canvas 1000
  v.scaleX = 1.92;
  v.scaleY = 2.16;
  v.contentW = 1000;
  v.contentH = 500;
  v.canvasW = v.canvasH = 1000;
  v.padY = 250;
  return v;
}

// Zoom pictures the session asked for.
struct ZoomJob {
  int left, top, width, height, quality;
  bool forcePlain;
};

class Grounder : public ::testing::Test {
 protected:
  void SetUp() override {
    SetChatRetryPause(1ms);
    Answers({});
    TAgentOps ops;
    ops.RunCaptureJob = [this](TCaptureJob& job) {
      if (job.mode != 3) return false;
      zooms_.push_back({job.left, job.top, job.width, job.height, job.quality, job.forcePlain});
      BgraFrame frame;
      frame.Resize(job.outWidth, job.outHeight);
      FillBgra(frame.View(), Rgb(200, 200, 200));
      return EncodeJpeg(frame.View(), job.quality, job.jpeg).ok();
    };
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, std::move(ops), TSessionHooks{},
                                               std::make_shared<TFakeClock>());
    TBrainSession& s = *session_;
    s.brain.provider = TProviderKind::Other;
    s.brain.model = "brain-model";
    s.brain.baseURL = server_.Url();
    s.brain.vision = BrainVision();
    s.grounder = s.brain;
    FillGrounderConfig(s.grounder);
    s.grounder.model = "grounder-model";
    s.grounder.vision = GrounderVision();
    s.screen.grounderPicture = Base64Encode("grounder picture");
  }
  void TearDown() override { SetChatRetryPause(1500ms); }

  // Scripts the next answers and forgets the requests so far.
  void Answers(std::deque<std::string> answers) {
    {
      std::lock_guard lock(mutex_);
      answers_ = std::move(answers);
    }
    server_.Serve([this](const HttpServerRequest&, HttpResponseWriter& out) {
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        if (!answers_.empty()) {
          answer = answers_.front();
          answers_.pop_front();
        }
      }
      out.Send(200, "application/json", Completion(answer));
    });
  }
  std::vector<Json> Bodies() const {
    std::vector<Json> bodies;
    for (const HttpServerRequest& r : server_.Requests()) bodies.push_back(Json::Parse(r.body).value_or(Json()));
    return bodies;
  }
  static std::string SystemText(const Json& body) { return body["messages"].At(0)["content"].AsString(); }
  static std::string UserText(const Json& body) {
    const Json& parts = body["messages"].At(1)["content"];
    return parts.IsArray() && parts.size() == 2 ? parts.At(1)["text"].AsString() : std::string();
  }

  ScriptedModelServer server_;
  std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<ZoomJob> zooms_;
  std::unique_ptr<TBrainSession> session_;
  TFakeActingDesk desk_;
};

TEST_F(Grounder, RequestAsksInTheModelsRangeWithThePictureFirst) {
  TBrainSession& s = *session_;
  const struct {
    std::string what;
    std::string model;
    int norm, width, height;
    bool point, stretched;
    std::string range;
  } cases[] = {
      {"normalised square", "grounder-model", 1000, 1000, 1000, true, false, "(1000,1000)"},
      {"pixels, not square", "grounder-model", 0, 1280, 720, true, true, "(1280,720)"},
      {"UI-TARS answers in its own format", "UI-TARS-7B", 0, 1280, 720, false, false, "(1280,720)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLLMConfig grounder = s.grounder;
    grounder.model = c.model;
    grounder.vision.norm = c.norm;
    Answers({"(10, 20)"});
    TGroundAnswer answer;
    ASSERT_TRUE(GroundRequest(grounder, s.Prompts(), s.screen.grounderPicture, "the Save button", c.width, c.height,
                              answer));
    EXPECT_EQ(answer.x, 10);
    EXPECT_EQ(answer.y, 20);
    const std::vector<Json> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const Json& body = bodies[0];
    EXPECT_EQ(body["model"].AsString(), c.model);
    const std::string system = SystemText(body);
    EXPECT_NE(system.find("Find this element: the Save button"), std::string::npos) << system;
    EXPECT_NE(system.find(c.range), std::string::npos) << system;
    EXPECT_EQ(system.find("EMPTY") != std::string::npos, c.point) << system;
    EXPECT_EQ(system.find("Do not swap them") != std::string::npos, c.stretched) << system;
    const Json& parts = body["messages"].At(1)["content"];
    ASSERT_TRUE(parts.IsArray());
    EXPECT_EQ(parts.At(0)["type"].AsString(), "image_url");
    EXPECT_EQ(UserText(body), "the Save button");
  }
}

TEST_F(Grounder, EachAnswerFormLocatesAndAbstentionsFail) {
  TBrainSession& s = *session_;
  s.screen.brainZoom = false;
  const struct {
    std::string reply;
    bool found;
    ScreenPoint at;
    std::string note;
  } cases[] = {
      {"(500, 500)", true, {960, 540}, ""},
      {"<point>250 375</point>", true, {480, 270}, ""},
      {"[200,400,300,600]", true, {480, 540}, ""},
      {"click(start_box='(750,625)')", true, {1440, 810}, ""},
      {"<|box_start|>(1000,750)<|box_end|>", true, {1920, 1080}, ""},
      {"(-1,-1)", false, {-1, -1}, "(-1,-1)"},
      {"EMPTY", false, {-1, -1}, "EMPTY"},
      {"The button is not visible.", false, {-1, -1}, ""},
      {"(1456, 300)", false, {-1, -1}, "off range: (1456,300)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    s.screen.lastGrounderNote.clear();
    Answers({c.reply});
    ScreenPoint at;
    EXPECT_EQ(LocateTarget(s, desk_, -1, -1, "the Save button", at), c.found);
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(s.screen.lastGrounderNote, c.note);
  }
}

TEST_F(Grounder, TheBrainsOwnPointIsUsedWhenItCanBeTrusted) {
  TBrainSession& s = *session_;
  s.screen.brainZoom = false;
  Answers({"(500, 500)"});
  ScreenPoint at;
  // No target: exactly where the brain put it, nobody asked.
  ASSERT_TRUE(LocateTarget(s, desk_, 100, 50, "", at));
  EXPECT_EQ(at, (ScreenPoint{200, 100}));
  // The grounder is the brain's model: the brain's point stands.
  s.grounder.model = s.brain.model;
  ASSERT_TRUE(LocateTarget(s, desk_, 100, 50, "the Save button", at));
  EXPECT_EQ(at, (ScreenPoint{200, 100}));
  EXPECT_TRUE(server_.Requests().empty());
  // ... unless it is off range for the brain's picture: then the grounder decides.
  ASSERT_TRUE(LocateTarget(s, desk_, 1456, 50, "the Save button", at));
  EXPECT_EQ(at, (ScreenPoint{960, 540}));
  EXPECT_EQ(server_.Requests().size(), 1u);
  // A different grounder model is always asked when there is a target.
  s.grounder.model = "grounder-model";
  Answers({"(250, 375)"});
  ASSERT_TRUE(LocateTarget(s, desk_, 100, 50, "the Save button", at));
  EXPECT_EQ(at, (ScreenPoint{480, 270}));
  // Neither a point nor a target: nothing to click.
  EXPECT_FALSE(LocateTarget(s, desk_, -1, -1, "", at));
}

TEST_F(Grounder, AFailedCallIsNoAnswerWhateverItsTextHolds) {
  TBrainSession& s = *session_;
  s.screen.brainZoom = false;
  server_.Serve([](const HttpServerRequest&, HttpResponseWriter& out) {
    out.Send(500, "application/json", R"({"error": "slot 12 of 34 busy"})");
  });
  ScreenPoint at;
  EXPECT_FALSE(LocateTarget(s, desk_, -1, -1, "the Save button", at));
  EXPECT_EQ(s.screen.lastGrounderNote.rfind("grounder call failed", 0), 0u) << s.screen.lastGrounderNote;
}

// The first answer (500, 500) maps to (960, 540); the close-up is the 600 x 600
// box around it, (660, 240) .. (1260, 840), letterboxed by 200 on each side.
TEST_F(Grounder, ZoomRefinementIsAcceptedOnlyWhenTheScreenAgrees) {
  TBrainSession& s = *session_;
  const uintptr_t other = 7;
  const struct {
    std::string what;
    std::string zoomAnswer;
    bool ink;
    uintptr_t shapeAtRefined;
    bool sameModel;
    ScreenPoint expected;
  } cases[] = {
      {"close by: taken without tests", "(520, 500)", false, other, false, {980, 540}},
      {"far, ink near", "(700, 500)", true, TFakeActingDesk::kArrow, false, {1160, 540}},
      {"far, plain background at both points", "(700, 500)", false, TFakeActingDesk::kArrow, false, {960, 540}},
      {"far, no ink but the pointer turns into a text cursor", "(700, 500)", false, TFakeActingDesk::kIBeam, false,
       {1160, 540}},
      {"far, the cursor shapes disagree", "(700, 500)", true, other, false, {960, 540}},
      {"the grounder is the brain: 200 px is past 2 x settle 64", "(700, 500)", true, TFakeActingDesk::kArrow, true,
       {960, 540}},
      {"the close-up abstains", "EMPTY", true, TFakeActingDesk::kArrow, false, {960, 540}},
      {"the close-up answers off its range", "(1200, 500)", true, TFakeActingDesk::kArrow, false, {960, 540}},
      {"an answer in the padding is kept to the close-up", "(900, 500)", true, TFakeActingDesk::kArrow, false,
       {1259, 540}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zooms_.clear();
    s.screen.grounderIsBrain = c.sameModel;
    desk_.glyphNear = [&](int, int) { return c.ink; };
    desk_.cursorAt = [&](int x, int) { return x == 960 ? TFakeActingDesk::kArrow : c.shapeAtRefined; };
    Answers({"(500, 500)", c.zoomAnswer});
    ScreenPoint at;
    ASSERT_TRUE(LocateTarget(s, desk_, -1, -1, "Save icon (disk) in the toolbar", at));
    EXPECT_EQ(at, c.expected);
    ASSERT_EQ(zooms_.size(), 1u);
    EXPECT_EQ(zooms_[0].left, 660);
    EXPECT_EQ(zooms_[0].top, 240);
    EXPECT_EQ(zooms_[0].width, 600);
    EXPECT_EQ(zooms_[0].height, 600);
    EXPECT_EQ(zooms_[0].quality, 100);
    EXPECT_TRUE(zooms_[0].forcePlain);
    const std::vector<Json> bodies = Bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(UserText(bodies[0]), "Save icon (disk) in the toolbar");
    EXPECT_EQ(UserText(bodies[1]), "disk");  // the key of the description
    // The close-up is the grounder's square canvas.
    const std::string url = bodies[1]["messages"].At(1)["content"].At(0)["image_url"]["url"].AsString();
    const auto jpeg = Base64Decode(url.substr(url.find(',') + 1));
    ASSERT_TRUE(jpeg.ok());
    const auto picture = DecodeJpeg(*jpeg);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->width, 1000);
    EXPECT_EQ(picture->height, 1000);
  }
}

TEST_F(Grounder, ZoomStaysInsideTheViewNearItsEdge) {
  TBrainSession& s = *session_;
  desk_.glyphNear = [](int, int) { return true; };
  Answers({"(10, 260)", "(220, 210)"});
  ScreenPoint at;
  ASSERT_TRUE(LocateTarget(s, desk_, -1, -1, "the Start button", at));
  ASSERT_EQ(zooms_.size(), 1u);
  EXPECT_EQ(zooms_[0].left, 0);  // not -281: shifted into the screen
  EXPECT_EQ(zooms_[0].top, 0);
  EXPECT_EQ(at, (ScreenPoint{20, 10}));

  // An answer in the padding left of and above the close-up stays on the screen.
  zooms_.clear();
  Answers({"(10, 260)", "(100, 150)"});
  ASSERT_TRUE(LocateTarget(s, desk_, -1, -1, "the Start button", at));
  EXPECT_EQ(at, (ScreenPoint{0, 0}));
}

}  // namespace
