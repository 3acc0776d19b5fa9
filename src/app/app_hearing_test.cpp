// Voice typing and reading aloud as the window runs them: the "mic" start and
// stop with a scripted microphone and the recogniser stand-in, the notes for
// what is missing, the level meter and the end of speech on the timer.
#include "app/app_hearing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/page_calls.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/process.h"
#include "base/scratch_folder.h"

namespace {

// A microphone that hears `level` in every collection.
class SteadyMicrophone final : public TAudioCapture {
 public:
  // Opening fails when opens is false and for any loopback request.
  SteadyMicrophone(int16_t level, bool opens) : level_(level), opens_(opens) {}
  bool Open(int, bool loopback) override { return opens_ && !loopback; }
  // Each collection adds 160 samples at level, so the recorded peak equals level.
  void Collect(std::vector<int16_t>& samples) override { samples.insert(samples.end(), 160, level_); }
  // Closing adds one last collection.
  void Close(std::vector<int16_t>& samples) override { Collect(samples); }

 private:
  int16_t level_;
  bool opens_;
};

// Records every text handed to it, empty ones included; Done reports the fixture's speechDone_.
class FakeVoice final : public TSpeechVoice {
 public:
  explicit FakeVoice(std::vector<std::string>& spoken, bool& done) : spoken_(spoken), done_(done) {}
  bool Speak(const std::string& text) override {
    spoken_.push_back(text);
    return true;
  }
  bool Done() override { return done_; }
  std::vector<std::string> VoiceLanguages() override { return {"409"}; }  // English only

 private:
  std::vector<std::string>& spoken_;
  bool& done_;
};

class AppHearing : public ::testing::Test {
 protected:
  // Every run starts from the same settings and files, which VoiceTypingNotes relies on when it
  // calls SetUp again for each case.
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    // The transcriber program sits next to the test binary; the words expected back are those in
    // the scenario file written beside the model.
    programs_.transcriber = SiblingProgramPath("whisper-cli-standin");
    // These paths in the scratch folder are never created, so no audio runner and no sox exist.
    programs_.audioRunner = JoinPath(folder_.path(), "no-audio-runner");
    programs_.sox = JoinPath(folder_.path(), "no-sox");
    model_ = JoinPath(folder_.path(), "ggml-tiny.bin");
    // The model file exists, so the transcriber's modelPath points at a real file.
    ASSERT_TRUE(WriteFileAtomic(model_, "model").ok());
    ASSERT_TRUE(WriteFileAtomic(model_ + ".scenario.json", R"({"text": "Book a table for two."})").ok());
    settings_ = Json::MakeObject();
    settings_["transcribe"] = Json::MakeObject();
    settings_["transcribe"]["modelPath"] = model_;
  }
  // hearing_ is reset first: its destructor pumps the main thread, which must still be running.
  void TearDown() override {
    hearing_.reset();
    ShutdownMainThread();
  }

  // The defaults give a loud, steady microphone that opens.
  TAppHearing& Make(int16_t level = 4000, bool opens = true) {
    TAppHearingHooks hooks;
    hooks.showNote = [this](const std::string& text) { calls_.push_back("note: " + text); };
    hooks.pageCall = [this](const std::string& call) {
      calls_.push_back(call);
      return true;
    };
    hooks.hearing.settings = [this] { return settings_; };
    hooks.hearing.askSpeechModel = [this] { calls_.push_back("ask speech model"); };
    hooks.hearing.newRecorder = [level, opens] {
      return std::make_unique<TAudioRecorder>(std::make_unique<SteadyMicrophone>(level, opens));
    };
    hooks.offerVoiceSettings = [this](const std::string& title, const std::string&) {
      calls_.push_back("offer: " + title);
      return true;
    };
    hooks.openSpeechSettings = [this] { calls_.push_back("open speech settings"); };
    // Called at the first Speak, so it sees voiceInstalled_ as it is at that moment.
    hooks.newVoice = [this]() -> std::unique_ptr<TSpeechVoice> {
      if (!voiceInstalled_) return nullptr;
      return std::make_unique<FakeVoice>(spoken_, speechDone_);
    };
    hearing_ = std::make_unique<TAppHearing>(programs_, folder_.path(), 4, std::move(hooks));
    return *hearing_;
  }

  // Pumps the main thread until a call starting with `prefix` arrives.
  bool WaitForCall(const std::string& prefix) {
    // Sixty seconds leaves room for the recognition program to run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& call : calls_) {
        // rfind at position 0 checks that the call starts with prefix.
        if (call.rfind(prefix, 0) == 0) return true;
      }
      PumpMainThread(50);
    }
    return false;
  }

  ScratchFolder folder_;
  THearingPrograms programs_;
  std::string model_;
  Json settings_;
  std::vector<std::string> calls_;
  std::unique_ptr<TAppHearing> hearing_;
  bool voiceInstalled_ = false;
  bool speechDone_ = false;
  std::vector<std::string> spoken_;
};

TEST_F(AppHearing, VoiceTypingPutsTheWordsInTheBox) {
  TAppHearing& hearing = Make();
  EXPECT_TRUE(hearing.MicAvailable());
  // The mixed case checks that "Start" counts as a start.
  hearing.Mic("Start");
  EXPECT_TRUE(calls_.empty()) << "a started recording calls nothing";
  // The level meter on the window's timer, once the microphone has been heard.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Tick until a level of 4000 has been reported, which gives the recorder time to collect.
  while (std::chrono::steady_clock::now() < until &&
         std::find(calls_.begin(), calls_.end(), MicLevelCall(4000)) == calls_.end()) {
    hearing.Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), MicLevelCall(4000)), calls_.end());
  calls_.clear();
  hearing.Mic("stop");
  // The result comes through the main thread, so the main thread is pumped until it arrives.
  ASSERT_TRUE(WaitForCall("micDone(")) << testing::PrintToString(calls_);
  EXPECT_EQ(calls_, (std::vector<std::string>{MicDoneCall("Book a table for two.")}));
  EXPECT_FALSE(FileExists(JoinPath(folder_.path(), "agent_mic.wav"))) << "the recording is deleted";

  calls_.clear();
  // The recording has already ended, so this stop finds none and answers with empty text.
  hearing.Mic("stop");
  EXPECT_EQ(calls_, (std::vector<std::string>{MicDoneCall("")})) << "not recording";
}

TEST_F(AppHearing, VoiceTypingNotes) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int16_t level;
    bool opens;
    std::vector<std::string> calls;
  };
  // Expected once the transcription comes back blank and the fallback finds no audio runner.
  const std::string noWords = "note: ⚠️ Could not transcribe: audio is not configured";
  // Each case changes one thing after SetUp: a model path ending in .part, a missing transcriber,
  // a microphone that does not open, a level one below the threshold, or a blank transcription.
  const Case cases[] = {
      {"speech model missing", [&] { settings_["transcribe"]["modelPath"] = model_ + ".part"; }, 4000, true,
       {"note: Voice typing needs its speech-to-text model first. Press the mic again once it is downloaded.",
        "ask speech model", MicDoneCall("")}},
      {"nothing installed", [&] { programs_.transcriber = JoinPath(folder_.path(), "none.exe"); }, 4000, true,
       {"note: ⚠️ Nothing can transcribe yet — enable Audio in Settings.", MicDoneCall("")}},
      {"no microphone", [] {}, 4000, false, {"note: ⚠️ Could not open the microphone.", MicDoneCall("")}},
      {"too quiet", [] {}, 299, true, {"note: I did not hear anything.", MicDoneCall("")}},
      {"nothing recognised, no audio model",
       [&] { ASSERT_TRUE(WriteFileAtomic(model_ + ".scenario.json", R"({"text": "[BLANK_AUDIO]"})").ok()); }, 4000,
       true, {noWords, MicDoneCall("")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown and SetUp rebuild the fixture, so the changes made for one case do not reach the
    // next.
    TearDown();
    SetUp();
    calls_.clear();
    c.arrange();
    TAppHearing& hearing = Make(c.level, c.opens);
    hearing.Mic("start");
    // Only a started recording leaves calls_ empty, because every refusal has already called
    // micDone.
    if (calls_.empty()) hearing.Mic("stop");  // recording: the stop ends it
    ASSERT_TRUE(WaitForCall("micDone(")) << testing::PrintToString(calls_);
    EXPECT_EQ(calls_, c.calls);
  }
}

TEST_F(AppHearing, ReadingAloud) {
  TAppHearing& without = Make();
  // voiceInstalled_ is still false, so newVoice returns nothing.
  EXPECT_FALSE(without.Speak("Hello"));
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        "note: Reading aloud needs a speech voice from Windows, and none could be opened on this PC."}));
  EXPECT_FALSE(without.Speaking());

  calls_.clear();
  voiceInstalled_ = true;
  // Make replaces hearing_ and destroys the first object; without is not used again.
  TAppHearing& with = Make();
  EXPECT_TRUE(with.Speak("Hello"));
  with.Tick();
  // speechDone_ is false, so Done returns false and Tick stays silent.
  EXPECT_TRUE(calls_.empty()) << "still speaking";
  speechDone_ = true;
  with.Tick();
  EXPECT_EQ(calls_, (std::vector<std::string>{"window.speakDone && window.speakDone();"}));
  EXPECT_FALSE(with.Speaking());
  // The empty text still reaches the voice, as spoken_ shows, but Speak reports false.
  EXPECT_FALSE(with.Speak("")) << "an empty text only stops";
  EXPECT_EQ(spoken_, (std::vector<std::string>{"Hello", ""}));

  // Japanese with only an English voice: nothing is spoken, the settings are offered.
  calls_.clear();
  EXPECT_FALSE(with.Speak("こんにちは"));
  // The offer hook answers true, so the speech settings are opened as well.
  EXPECT_EQ(calls_, (std::vector<std::string>{"offer: No Japanese voice installed", "open speech settings"}));
  // There is no third text, because nothing was handed to the voice.
  EXPECT_EQ(spoken_.size(), 2u);
}

}  // namespace
