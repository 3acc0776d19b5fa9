// The real whisper-cli.exe (built by scripts/setup, linked under .cache/real)
// with the tiny random-weight recogniser, run by THearing under Wine: the
// command line the program builds is one the real recogniser accepts, and the
// text file it writes is the one read back. The tiny model hears the one word
// " w4242" in anything. Without the program or the model the test skips.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/scratch_folder.h"
#include "models/hearing.h"
#include "models/wav_format.h"
#include "tools/command_runner.h"

namespace {

std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

const std::string kRealFolder = WindowsPath(AGENT_REAL_PROGRAMS);
const std::string kWhisperExe = kRealFolder + "\\whisper\\whisper-cli.exe";
const std::string kTinyWhisper = kRealFolder + "\\models\\tiny-whisper.bin";

// Two seconds of a rising tone in the recogniser's format.
std::string ToneSamples() {
  std::string samples;
  for (int i = 0; i < 2 * kSpeechRate; ++i) {
    const double t = static_cast<double>(i) / kSpeechRate;
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * (300 + 200 * t) * t));
    samples.push_back(static_cast<char>(v & 0xff));
    samples.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  return samples;
}

TEST(RealWhisper, TheRealRecogniserTakesTheCommandLineAndItsTextIsRead) {
  for (const std::string& path : {kWhisperExe, kTinyWhisper}) {
    if (!FileExists(path)) {
      GTEST_SKIP() << path << " is missing: scripts/setup builds whisper-cli.exe and the tiny models into its cache "
                      "unless AGENT_SKIP_REAL_PROGRAMS=1 is set, or its build failed (see the setup output)";
    }
  }
  ScratchFolder folder;
  const std::string wav = JoinPath(folder.path(), "speech.wav");
  ASSERT_TRUE(WriteSpeechWav(wav, ToneSamples()).ok());

  Json settings = Json::MakeObject();
  settings["transcribe"] = Json::MakeObject();
  settings["transcribe"]["modelPath"] = Json(kTinyWhisper);
  THearingHooks hooks;
  hooks.settings = [&] { return settings; };
  hooks.run = [](const std::vector<std::string>& arguments, int timeoutMs) {
    return RunCapture(arguments, timeoutMs);
  };
  THearing hearing({kWhisperExe, "", ""}, folder.path(), 2, hooks);
  ASSERT_TRUE(hearing.TranscriberPaths().ready);

  const THeard heard = hearing.Transcribe(wav);
  EXPECT_EQ(heard.error, "");
  EXPECT_EQ(heard.text, "w4242");
}

}  // namespace
