// Hearing end to end with the recogniser and audio-model stand-ins run as
// programs: the words and the sound that reach the brain, the learned device,
// the failures as the caller sees them, and "listen" over a scripted recorder.
#include "models/hearing.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "models/audio_recorder.h"
#include "models/wav_format.h"

namespace {

// A recording device that has captured `samples` by the time it is closed.
class FixedCapture final : public TAudioCapture {
 public:
  explicit FixedCapture(std::vector<int16_t> samples, bool opens = true) : samples_(std::move(samples)), opens_(opens) {}
  // Open succeeds only when opens is true and loopback capture is requested, so any other kind of
  // open fails.
  bool Open(int, bool loopback) override { return opens_ && loopback; }
  // Collect adds nothing; all the samples arrive on Close, which overwrites the caller's buffer.
  void Collect(std::vector<int16_t>&) override {}
  void Close(std::vector<int16_t>& samples) override { samples = samples_; }

 private:
  std::vector<int16_t> samples_;
  bool opens_;
};

// Returns 1600 samples that alternate between peak and -peak/2, so the largest absolute value is
// peak; Tone(199) gives a loudest sample of 199.
std::vector<int16_t> Tone(int peak) {
  std::vector<int16_t> samples(1600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 ? peak : -peak / 2);
  return samples;
}

class Hearing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recogniser and audio runner are programs found beside the test binary. SoX points at a
    // path that does not exist, so conversion and normalisation leave files unchanged.
    programs_.transcriber = SiblingProgramPath("whisper-cli-standin");
    programs_.audioRunner = SiblingProgramPath("llama-mtmd-cli-standin");
    programs_.sox = JoinPath(folder_.path(), "no-sox");  // the Windows test bed has none
    ASSERT_TRUE(FileExists(programs_.transcriber)) << programs_.transcriber;
    // The model files only need to exist; what each run prints is set by the scenario file written
    // beside the model.
    whisperModel_ = Write("ggml-tiny.bin", "model");
    audioModel_ = Write("audio model.gguf", "model");
    projector_ = Write("mmproj audio.gguf", "projector");
    record_ = JoinPath(folder_.path(), "runs.jsonl");
    settings_ = Json::MakeObject();
    settings_["transcribe"] = Json::MakeObject();
    settings_["transcribe"]["modelPath"] = whisperModel_;
    settings_["audio"] = Json::MakeObject();
    settings_["audio"]["model"] = "Ears";
    settings_["audio"]["modelPath"] = audioModel_;
    settings_["audio"]["mmprojPath"] = projector_;
    // The recogniser scenario returns padded text and reports two graphics devices, only the
    // second with uma 0, so Transcribe should learn and store device 1.
    Scenario(whisperModel_, R"({"text": " Turn the music down please. ",
                                "vulkan": [{"name": "iGPU", "uma": 1}, {"name": "Card", "uma": 0}]})");
    // {prompt} in the answer echoes the prompt the runner received, so tests can check exactly
    // what was sent.
    Scenario(audioModel_, R"({"answer": "Soft piano music. Prompt was: {prompt}"})");
    wav_ = JoinPath(folder_.path(), "agent_listen.wav");
    // Every test starts from a valid speech-format recording with 3200 bytes of samples.
    ASSERT_TRUE(WriteSpeechWav(wav_, std::string(3200, '\x10')).ok());
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = JoinPath(folder_.path(), name);
    EXPECT_TRUE(WriteFileAtomic(path, text).ok());
    return path;
  }
  void Scenario(const std::string& model, std::string json) {
    // Every run is recorded.
    std::string recordJson = Json(record_).Dump();
    // Position 1 is just after the opening brace, so json must start with '{'; the record path is
    // then the first field.
    json.insert(1, "\"record\": " + recordJson + ", ");
    EXPECT_TRUE(WriteFileAtomic(model + ".scenario.json", json).ok());
  }

  // The recording as a 48 kHz file: the audio stand-ins refuse it.
  bool WriteSpeechWavAt48k() {
    std::string header = SpeechWavHeader(3200);
    // Bytes 24 and 25 are the low half of the little-endian sample-rate field; the high bytes are
    // already zero for 16000, so rewriting these two turns the rate into 48000.
    header[24] = static_cast<char>(0x80);  // 48000 = 0xBB80
    header[25] = static_cast<char>(0xBB);
    return WriteFileAtomic(wav_, header + std::string(3200, '\0')).ok();
  }

  THearing Make(std::vector<int16_t> recorded = {}, bool opens = true) {
    THearingHooks hooks;
    // settings returns settings_ by value, while storeDevice writes into settings_, so a learned
    // device shows up in the next call's settings.
    hooks.settings = [this] { return settings_; };
    hooks.storeDevice = [this](int device) { settings_["transcribe"]["device"] = device; };
    hooks.askSpeechModel = [this] { ++speechAsked_; };
    hooks.startDownloads = [this] { ++downloadsStarted_; };
    hooks.markHearingUsed = [this] { hearingUsed_ = true; };
    // The hook returns 2, and DescribesTheSound expects freeVramForJob to receive 2048.
    hooks.audioModelMinVramMB = [] { return int64_t{2}; };
    hooks.freeVramForJob = [this](int64_t mb) {
      freedMB_ = mb;
      return true;
    };
    hooks.restartServers = [this] { ++restarts_; };
    hooks.showAudioLoading = [this](bool on) { loading_.push_back(on); };
    // Only the "Listen" name has text; any other name gives an empty string.
    hooks.textEntry = [](const std::string& name) {
      return name == "Listen" ? std::string("Describe the sound.\r\nRequest: %WHAT%") : std::string();
    };
    // recorded and opens are captured by value, so every new recorder gets its own capture holding
    // the same samples.
    hooks.newRecorder = [recorded, opens] {
      return std::make_unique<TAudioRecorder>(std::make_unique<FixedCapture>(recorded, opens));
    };
    // Six processors stay six threads after clamping, which the first test reads back from the
    // arguments.
    return THearing(programs_, folder_.path(), 6, std::move(hooks));
  }

  // Reads the record file as JSON lines, one per program run, in run order.
  std::vector<Json> Runs() {
    std::vector<Json> runs;
    const std::string text = ReadFileBytes(record_).value_or("");
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      // A line that fails to parse becomes an empty Json, so the count still equals the number of
      // lines.
      runs.push_back(Json::Parse(text.substr(at, end - at)).value_or(Json()));
      at = end + 1;
    }
    return runs;
  }

  ScratchFolder folder_;
  THearingPrograms programs_;
  std::string whisperModel_, audioModel_, projector_, record_, wav_;
  Json settings_;
  int speechAsked_ = 0, downloadsStarted_ = 0, restarts_ = 0;
  bool hearingUsed_ = false;
  int64_t freedMB_ = -1;
  std::vector<bool> loading_;
};

// The first run learns and stores the device; the second run must pass it, so its last two
// arguments are -dev 1.
TEST_F(Hearing, TranscribesAndLearnsTheDevice) {
  THearing hearing = Make();
  const THeard first = hearing.Transcribe(wav_);
  EXPECT_EQ(first.text, "Turn the music down please.");
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(settings_["transcribe"]["device"].AsInt(-1), 1) << "the device with memory of its own";
  const THeard second = hearing.Transcribe(wav_);
  EXPECT_EQ(second.text, "Turn the music down please.");
  const std::vector<Json> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  const Json& args = runs[1]["arguments"];
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args.At(args.size() - 2).AsString(), "-dev");
  EXPECT_EQ(args.At(args.size() - 1).AsString(), "1");
  // Indices 5 and 7 hold the language and thread values, which places the record's first element
  // at -m rather than at the program path.
  EXPECT_EQ(args.At(5).AsString(), "auto");
  EXPECT_EQ(args.At(7).AsString(), "6");
}

TEST_F(Hearing, TranscriptionFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
    // asked counts askSpeechModel calls; only the missing-model case is expected to request the
    // speech model.
    int asked;
  };
  const Case cases[] = {
      {"model not downloaded", [&] { settings_["transcribe"]["modelPath"] = whisperModel_ + ".missing"; },
       "speech-to-text is not downloaded yet", 1},
      {"no recogniser", [&] { programs_.transcriber = JoinPath(folder_.path(), "none.exe"); },
       "speech-to-text is not installed", 0},
      {"a blank-audio tag", [&] { Scenario(whisperModel_, R"({"text": "[BLANK_AUDIO]"})"); },
       "nothing was recognised", 0},
      {"invented repetition", [&] { Scenario(whisperModel_, R"({"text": "you you you you you"})"); },
       "nothing was recognised", 0},
      {"audio the recogniser cannot read", [&] { ASSERT_TRUE(WriteFileAtomic(wav_, "RIFF....WAVEjunk").ok()); },
       "nothing was recognised", 0},
      {"the recogniser cannot start", [&] { programs_.transcriber = whisperModel_; }, "whisper failed to run", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs again for each case and rewrites the scenarios, the recording, the settings and
    // the program paths, so one case's change does not leak into the next.
    SetUp();
    speechAsked_ = 0;
    c.arrange();
    const THeard heard = Make().Transcribe(wav_);
    EXPECT_EQ(heard.text, "");
    EXPECT_EQ(heard.error, c.error);
    EXPECT_EQ(speechAsked_, c.asked);
  }
}

TEST_F(Hearing, DescribesTheSound) {
  THearing hearing = Make();
  // The quotes and CR LF in this prompt reach the runner as single quotes and one space.
  const THeard sound = hearing.DescribeAudio(wav_, "what \"song\"\r\nis this");
  EXPECT_EQ(sound.error, "");
  EXPECT_EQ(sound.text, "Soft piano music. Prompt was: what 'song' is this");
  EXPECT_TRUE(hearingUsed_);
  // The 2 from the VRAM hook arrives here as 2048; one restart follows the stopped brain, and the
  // loading indicator goes on and then off.
  EXPECT_EQ(freedMB_, 2048);
  EXPECT_EQ(restarts_, 1) << "the brain stopped for the job comes back";
  EXPECT_EQ(loading_, (std::vector<bool>{true, false}));

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
  };
  // Each case fails at a different point: missing settings, a missing runner, a projector path
  // that does not exist, an empty answer, and audio at 48 kHz.
  const Case cases[] = {
      {"no audio settings", [&] { settings_ = Json::MakeObject(); }, "audio is not configured"},
      {"no runner", [&] { programs_.audioRunner = JoinPath(folder_.path(), "none.exe"); },
       "the audio runner is missing"},
      {"projector missing", [&] { settings_["audio"]["mmprojPath"] = projector_ + ".part"; },
       "the sound model is downloading now; this time only the words could be heard"},
      {"the model prints nothing", [&] { Scenario(audioModel_, R"({"answer": ""})"); },
       "the audio model returned nothing"},
      {"the model refuses the audio", [&] { ASSERT_TRUE(WriteSpeechWavAt48k()); }, "the audio model returned nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    downloadsStarted_ = 0;
    c.arrange();
    const THeard failed = Make().DescribeAudio(wav_, "x");
    EXPECT_EQ(failed.text, "");
    EXPECT_EQ(failed.error, c.error);
    // Only the missing projector starts the download list; none of the other failures do.
    EXPECT_EQ(downloadsStarted_, std::string(c.name) == "projector missing" ? 1 : 0);
  }
}

TEST_F(Hearing, ListenAnswersTheBrain) {
  // Because stop returns true at once, Listen takes the samples from Close straight away instead
  // of waiting the full 1000 ms.
  const auto stop = [] { return true; };  // no waiting: the scripted device has its samples at once
  const std::string both = Make(Tone(5000)).Listen(1000, "which instrument?", stop);
  EXPECT_EQ(both.rfind("SPEECH-TO-TEXT (", 0), 0u) << both;
  EXPECT_NE(both.find("\r\nTurn the music down please.\r\n\r\nSOUND / MUSIC description ("), std::string::npos);
  // The request is substituted into the Listen entry, and the entry's CR LF reaches the runner as
  // a space.
  EXPECT_NE(both.find("Prompt was: Describe the sound. Request: which instrument?"), std::string::npos) << both;

  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    bool opens;
    std::function<void()> arrange;
    std::string answer;
  };
  // Each case stops Listen at a different step: capture refused, an empty recording, a loudest
  // sample of 199, hearing switched off, words only with a bracketed tag, and both results empty.
  const Case cases[] = {
      {"device refused", Tone(5000), false, [] {}, "The PC audio output could not be captured."},
      {"nothing recorded", {}, true, [] {}, "Nothing was recorded."},
      {"loudest sample 199", Tone(199), true, [] {}, "Silence — I heard nothing."},
      {"hearing off", Tone(5000), true, [&] { settings_["audio"]["on"] = false; },
       "Hearing is off — pick an audio model in Settings."},
      {"words only, none heard", Tone(5000), true,
       [&] {
         // A model name of a single space counts as no model, so only words are tried; the [MUSIC]
         // tag then leaves no words either.
         settings_["audio"]["model"] = " ";
         Scenario(whisperModel_, R"({"text": "[MUSIC]"})");
       },
       "I heard no speech (nothing was recognised)"},
      {"nothing from either", Tone(5000), true,
       [&] {
         // Both results are empty, so the answer uses the "nothing" lead with the audio model's
         // error in parentheses.
         Scenario(whisperModel_, R"({"text": ""})");
         Scenario(audioModel_, R"({"answer": ""})");
       },
       "I could not make sense of the sound (the audio model returned nothing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    EXPECT_EQ(Make(c.samples, c.opens).Listen(1000, "", stop), c.answer);
  }
}

TEST_F(Hearing, AudioFileGivenToLoad) {
  THearing hearing = Make();
  // An empty question falls back to the default request, which appears in the prompt echoed back
  // by the runner.
  const std::string answer = hearing.TranscribeFile(wav_, "");
  EXPECT_NE(answer.find("Turn the music down please."), std::string::npos);
  EXPECT_NE(answer.find("Request: describe what you hear"), std::string::npos) << answer;
  // A missing path gets a fixed message before any program runs.
  EXPECT_EQ(Make().TranscribeFile(wav_ + ".gone", "q"), "That audio file was not found.");
  settings_["audio"]["model"] = "";
  Scenario(whisperModel_, R"({"text": ""})");
  // With no audio model and nothing recognised, the words-only lead for a loaded file is returned
  // along with the recogniser's error.
  EXPECT_EQ(Make().TranscribeFile(wav_, "q"), "I heard no speech in it (nothing was recognised)");
}

}  // namespace
