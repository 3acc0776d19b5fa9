// The SoX command lines the program builds, run by Debian's real sox on speech
// made by espeak-ng; soxi reads back what they wrote.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "models/hearing.h"
#include "models/wav_format.h"

namespace {

std::string Tool(const std::vector<std::string>& arguments) {
  const TCommandResult run = RunCapture(arguments, 60'000);
  EXPECT_TRUE(run.ok) << run.text;
  return Trim(run.text);
}

class RealSox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/sox", "/usr/bin/soxi", "/usr/bin/espeak-ng"}) {
      ASSERT_TRUE(FileExists(tool)) << tool << " is installed by scripts/setup";
    }
    THearingPrograms programs;
    programs.sox = "/usr/bin/sox";
    hearing_ = std::make_unique<THearing>(programs, folder_.path(), 4, THearingHooks{});
    // espeak-ng speaks at 22050 Hz, one channel.
    speech_ = JoinPath(folder_.path(), "speech in words.wav");
    Tool({"/usr/bin/espeak-ng", "-w", speech_, "the quick brown fox jumps over the lazy dog"});
    ASSERT_EQ(Tool({"/usr/bin/soxi", "-r", speech_}), "22050");
  }

  ScratchFolder folder_;
  std::unique_ptr<THearing> hearing_;
  std::string speech_;
};

TEST_F(RealSox, ConvertsForTheRecogniser) {
  // A stereo 44.1 kHz file, as a song would come.
  const std::string song = JoinPath(folder_.path(), "a song.wav");
  Tool({"/usr/bin/sox", speech_, "-r", "44100", "-c", "2", song});
  const std::string converted = hearing_->ConvertForSpeech(song);
  ASSERT_EQ(converted, JoinPath(folder_.path(), "agent_hear.wav"));
  EXPECT_EQ(Tool({"/usr/bin/soxi", "-r", converted}), "16000");
  EXPECT_EQ(Tool({"/usr/bin/soxi", "-c", converted}), "1");
  EXPECT_EQ(Tool({"/usr/bin/soxi", "-b", converted}), "16");
  EXPECT_EQ(Tool({"/usr/bin/soxi", "-e", converted}), "Signed Integer PCM");
  // The recogniser's stand-ins check the header the same way.
  Result<std::string> bytes = ReadFileBytes(converted);
  ASSERT_TRUE(bytes.ok());
  Result<WavFormat> format = ReadWavFormat(*bytes);
  ASSERT_TRUE(format.ok()) << format.error();
  EXPECT_TRUE(IsSpeechFormat(*format));
  EXPECT_NEAR(std::stod(Tool({"/usr/bin/soxi", "-D", converted})), std::stod(Tool({"/usr/bin/soxi", "-D", speech_})),
              0.01);

  // A file SoX cannot read is used unchanged.
  const std::string broken = JoinPath(folder_.path(), "broken.mp3");
  ASSERT_TRUE(WriteFileAtomic(broken, "not audio").ok());
  EXPECT_EQ(hearing_->ConvertForSpeech(broken), broken);
  EXPECT_FALSE(FileExists(JoinPath(folder_.path(), "agent_hear.wav"))) << "the old output was deleted first";
}

TEST_F(RealSox, NormalisesARecording) {
  // A quiet recording in the recorder's format.
  const std::string recording = JoinPath(folder_.path(), "agent_listen.wav");
  Tool({"/usr/bin/sox", speech_, "-r", "16000", "-c", "1", "-b", "16", recording, "vol", "0.1"});
  const double before = std::stod(Tool({"/usr/bin/soxi", "-D", recording}));
  hearing_->NormalizeRecording(recording);
  EXPECT_FALSE(FileExists(JoinPath(folder_.path(), "agent_listen.norm.wav")));
  EXPECT_NEAR(std::stod(Tool({"/usr/bin/soxi", "-D", recording})), before + 2, 0.01) << "two seconds in front";
  EXPECT_EQ(Tool({"/usr/bin/soxi", "-r", recording}), "16000");
  // The peak now sits at -1 dB (0.891 of full scale); the first two seconds are silent.
  const TCommandResult stat = RunCapture({"/usr/bin/sox", recording, "-n", "stat"}, 60'000);
  const size_t at = stat.text.find("Maximum amplitude:");
  ASSERT_NE(at, std::string::npos) << stat.text;
  EXPECT_NEAR(std::stod(stat.text.substr(at + 18)), 0.891, 0.01);
  const TCommandResult lead = RunCapture({"/usr/bin/sox", recording, "-n", "trim", "0", "2", "stat"}, 60'000);
  const size_t leadAt = lead.text.find("Maximum amplitude:");
  ASSERT_NE(leadAt, std::string::npos) << lead.text;
  EXPECT_LT(std::stod(lead.text.substr(leadAt + 18)), 0.001) << "dither at most";

  // Not audio: the file stays as it was.
  const std::string text = JoinPath(folder_.path(), "notes.wav");
  ASSERT_TRUE(WriteFileAtomic(text, "not audio").ok());
  hearing_->NormalizeRecording(text);
  EXPECT_EQ(ReadFileBytes(text).value_or(""), "not audio");
  EXPECT_FALSE(FileExists(JoinPath(folder_.path(), "notes.norm.wav")));
}

}  // namespace
