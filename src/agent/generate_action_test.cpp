#include "agent/generate_action.h"

#include <gtest/gtest.h>

#include "agent/brain_session.h"
#include "agent/task_loop_fixture.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/scratch_folder.h"

namespace {

struct Call {
  std::string value, description, references, audio;
};

// A session whose OnGenerate answers with `path` and `error`, recording its
// calls and the page reports.
class GenerateAction : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitMainThread().ok()); }
  void TearDown() override {
    session_.reset();
    ShutdownMainThread();
  }
  TBrainSession& Session(bool withHook = true) {
    TSessionHooks hooks;
    hooks.OnReport = [this](const std::string& kind, const std::string& shown, const std::string&) {
      if (kind == "phase") phases.push_back(shown);
    };
    if (withHook) {
      hooks.OnGenerate = [this](const std::string& value, const std::string& description,
                                const std::string& references, const std::string& audio, std::string& path,
                                std::string& error) {
        calls.push_back({value, description, references, audio});
        path = answerPath;
        error = answerError;
        return !path.empty();
      };
    }
    session_ = std::make_unique<TBrainSession>(AGENT_DATA_DIR, TAgentOps(), hooks, std::make_shared<TFakeClock>());
    return *session_;
  }
  static TActionFields Action(const std::string& value, const std::string& text, const std::string& reference = {}) {
    TActionFields action;
    action.name = "generate";
    action.value = value;
    action.text = text;
    action.referenceImage = reference;
    return action;
  }
  std::vector<std::string> DataTexts() const {
    std::vector<std::string> texts;
    for (const Json& message : session_->History().GetItems()) {
      if (message.Has("data")) texts.push_back(message["content"].AsString() + " @" + message["data"].Dump());
    }
    return texts;
  }

  std::unique_ptr<TBrainSession> session_;
  std::vector<Call> calls;
  std::vector<std::string> phases;
  std::string answerPath;
  std::string answerError;
};

}  // namespace

TEST_F(GenerateAction, NotesWithoutGenerating) {
  TBrainSession& bare = Session(false);
  HandleGenerateAction(bare, Action("image", "a cat"));
  EXPECT_EQ(bare.PendingNote(), "Picture and video generation is not available. Pick a model in Settings.");

  TBrainSession& s = Session();
  HandleGenerateAction(s, Action("image", ""));
  EXPECT_EQ(s.PendingNote(), "Say WHAT to make: put the description in \"text\".");
  EXPECT_TRUE(calls.empty());
}

TEST_F(GenerateAction, MadeFilesAndTheirNotes) {
  struct Case {
    const char* name;
    const char* value;
    const char* reference;
    const char* path;
    const char* error;
    std::string note;
  } cases[] = {
      {"a picture", "image", "", "C:\\P\\a.png", "", "Created: C:\\P\\a.png"},
      {"a picture from a picture", "image", "C:\\in.jpg", "C:\\P\\b.png", "",
       "Created: C:\\P\\b.png — made FROM C:\\in.jpg, as asked."},
      {"a video from words", "video", "", "C:\\V\\c.webm", "",
       "Created: C:\\V\\c.webm — made from the DESCRIPTION ALONE, not from any file on disk. Nothing here can watch "
       "it, so say what you asked for and never what it turned out like."},
      {"a failure with its reason", "image", "", "", "No image model is available.", "No image model is available."},
      {"a failure without one", "image", "", "", "",
       "Nothing was created and no reason was given. Do not wait for it — tell the user it failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    phases.clear();
    answerPath = c.path;
    answerError = c.error;
    TBrainSession& s = Session();
    HandleGenerateAction(s, Action(c.value, "waves at dusk", c.reference));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].description, "waves at dusk");
    EXPECT_EQ(calls[0].references, c.reference);
    EXPECT_EQ(s.PendingNote(), c.note);
    EXPECT_EQ(phases, (std::vector<std::string>{std::string(c.value) == "video" ? "making the video"
                                                                                  : "making the picture",
                                                 ""}));
    const bool made = *c.path != '\0';
    EXPECT_EQ(DataTexts(), made ? std::vector<std::string>{"CREATED FILE: " + std::string(c.path) + " @99"}
                                : std::vector<std::string>{});
    EXPECT_EQ(s.task.lastPicture, made && std::string(c.value) == "image" ? c.path : "");
    bool mediaLast = false;
    if (!s.History().empty()) {
      const Json& last = s.History().At(s.History().size() - 1);
      mediaLast = last["role"].AsString() == "media" && last["content"].AsString() == c.path;
    }
    EXPECT_EQ(mediaLast, made);
  }
}

TEST_F(GenerateAction, VideoAfterAPictureAsksOnceForTheReference) {
  ScratchFolder folder;
  const std::string picture = JoinPath(folder.path(), "made.png");
  ASSERT_TRUE(WriteFileAtomic(picture, "png").ok());
  answerPath = "C:\\V\\d.webm";
  TBrainSession& s = Session();
  s.task.lastPicture = picture;
  HandleGenerateAction(s, Action("video", "it moves"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(s.PendingNote().rfind("NOTHING WAS STARTED -- no video is being made, and none will be until you send the "
                                  "action again. This task has a picture on disk: " +
                                      picture + "\r\nA video with no \"reference-image\" is invented",
                                  0),
            0u)
      << s.PendingNote();
  // Sent again as it is, it runs.
  HandleGenerateAction(s, Action("video", "it moves"));
  EXPECT_EQ(calls.size(), 1u);
}
