// The hearing helpers' command lines as the recogniser, the audio model runner
// and SoX receive them, and the readings of what they answer.
#include "models/hearing_commands.h"

#include <gtest/gtest.h>

#include "base/process.h"

namespace {

// Each case quotes its argument list with BuildWindowsCommandLine. As the expected strings show,
// parts containing spaces come out in double quotes and plain ones come out bare.
TEST(HearingCommands, CommandLines) {
  const std::string whisper = R"(C:\Program Files\Quavel AI\win64\whisper\whisper-cli.exe)";
  const std::string model = R"(C:\My Models\ggml base.bin)";
  const std::string wav = R"(C:\Users\Jo Ann\AppData\Local\Temp\agent_mic.wav)";
  const std::string mtmd = R"(C:\Program Files\Quavel AI\win64\llama\llama-mtmd-cli.exe)";
  const std::string sox = R"(C:\Program Files\Quavel AI\win32\sox\sox.exe)";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string expected;
  };
  // The two transcribe cases differ in device: -1 leaves out the -dev pair and 1 appends it. The
  // two describe cases differ only in whether the --mmproj pair appears.
  const Case cases[] = {
      {"transcribe, device unknown", TranscribeArguments(whisper, model, wav, "auto", 4, -1),
       "\"" + whisper + "\" -m \"" + model + "\" -f \"" + wav + "\" -l auto -t 4 -nt -otxt"},
      {"transcribe on a learned device", TranscribeArguments(whisper, model, wav, "de", 12, 1),
       "\"" + whisper + "\" -m \"" + model + "\" -f \"" + wav + "\" -l de -t 12 -nt -otxt -dev 1"},
      {"describe with a projector",
       DescribeAudioArguments(mtmd, model, R"(C:\My Models\mmproj audio.gguf)", wav, "what is playing", 8),
       "\"" + mtmd + "\" -m \"" + model + "\" --mmproj \"C:\\My Models\\mmproj audio.gguf\" --audio \"" + wav +
           "\" -p \"what is playing\" -t 8 --temp 0 -n 512 --no-warmup"},
      {"describe without a projector", DescribeAudioArguments(mtmd, model, "", wav, "what is playing", 2),
       "\"" + mtmd + "\" -m \"" + model + "\" --audio \"" + wav +
           "\" -p \"what is playing\" -t 2 --temp 0 -n 512 --no-warmup"},
      {"convert", SoxConvertArguments(sox, R"(C:\Music\a song.mp3)", R"(C:\Temp Dir\agent_hear.wav)"),
       "\"" + sox + "\" \"C:\\Music\\a song.mp3\" -r 16000 -c 1 -b 16 \"C:\\Temp Dir\\agent_hear.wav\""},
      {"normalise", SoxNormalizeArguments(sox, wav, R"(C:\Users\Jo Ann\AppData\Local\Temp\agent_mic.norm.wav)"),
       "\"" + sox + "\" \"" + wav + "\" \"C:\\Users\\Jo Ann\\AppData\\Local\\Temp\\agent_mic.norm.wav\" norm -1 pad 2 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE labels any mismatch with the case name, so one failing case does not hide which
    // list broke.
    EXPECT_EQ(BuildWindowsCommandLine(c.arguments), c.expected);
  }
  // Thread counts are clamped at both ends: 2 rises to 4 and 64 falls to 32.
  EXPECT_EQ(TranscribeThreads(2), 4);
  EXPECT_EQ(TranscribeThreads(16), 16);
  EXPECT_EQ(TranscribeThreads(64), 32);
  // Whitespace alone counts as an empty setting and becomes auto; other values are returned
  // trimmed.
  EXPECT_EQ(TranscribeLanguage("  "), "auto");
  EXPECT_EQ(TranscribeLanguage(" en "), "en");
}

// Both prompt builders must turn every CR, LF and CR LF into a single space before the text
// reaches the audio model.
TEST(HearingCommands, PromptsReachTheModelAsOneLine) {
  EXPECT_EQ(FlattenPrompt(" what is \"this\"?\r\nand\rthat\nsong "), "what is 'this'? and that song");
  // Lower-case %what% is replaced too, the double space before "Then" collapses to one, and an
  // empty request becomes the default phrase.
  EXPECT_EQ(SoundPrompt("Listen closely.\r\nTask: %what%.  Then %WHAT% again", ""),
            "Listen closely. Task: describe what you hear. Then describe what you hear again");
  // The request itself is trimmed, and its line break becomes a space.
  EXPECT_EQ(SoundPrompt("Task: %WHAT%", "  name the\ninstrument "), "Task: name the instrument");
}

// The cases cover a device with memory of its own winning over a shared-memory one, the fallback
// to the first device when all are shared, and two outputs with no numbered device line.
TEST(HearingCommands, LearnsTheVulkanDevice) {
  struct Case {
    const char* name;
    std::string output;
    int device;
  };
  const Case cases[] = {
      {"device of its own wins",
       "ggml_vulkan: Found 2 Vulkan devices:\n"
       "ggml_vulkan: 0 = Intel(R) UHD Graphics (Intel Corporation) | uma: 1 | fp16: 1\n"
       "ggml_vulkan: 1 = NVIDIA GeForce RTX 3060 (NVIDIA) | uma: 0 | fp16: 1\n",
       1},
      {"only shared memory: the first", "ggml_vulkan: 0 = iGPU | uma: 1\r\nggml_vulkan: 1 = other | uma: 1\r\n", 0},
      {"no device lines", "whisper_init_from_file: loading model\n", -1},
      {"a count line is no device", "ggml_vulkan: Found 1 Vulkan devices:\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickVulkanDevice(c.output), c.device);
  }
}

// Each case exercises one rule of RecognisedText: trimming, a bracketed tag, fewer than three
// distinct words, a run of four, a distinct-to-total ratio below 0.34, and the four-word minimum.
TEST(HearingCommands, RecognisedText) {
  struct Case {
    const char* text;
    const char* recognised;
  };
  const Case cases[] = {
      {"  Hello there, how are you?\n", "Hello there, how are you?"},
      {" [BLANK_AUDIO] ", ""},
      {"(music)", "(music)"},
      {"thank you thank you thank you thank you", ""},       // two distinct words
      {"go go go go now please", ""},                         // one word four times in a row
      {"la la la yes la la no la la ok la la", ""},           // distinct/all below 0.34
      {"yes yes no", "yes yes no"},                           // under four words
      {"the cat sat on the mat", "the cat sat on the mat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RecognisedText(c.text), c.recognised);
  }
}

// The output mixes log lines the reader drops (build:, llama_, clip_, main:, encoding, decoding,
// [finished, http, <|im_) with two answer lines, one of them padded with spaces.
TEST(HearingCommands, AudioModelAnswerDropsTheLog) {
  const std::string output =
      "build: 1 (abc) with gcc\n"
      "llama_model_loader: loaded meta data\n"
      "clip_model_loader: model name: audio\n"
      "main: loading model\n"
      "encoding audio slice...\n"
      "decoding audio batch 1/1\n"
      "\n"
      "  A piano plays a slow melody.  \n"
      "Rain falls in the background.\n"
      "[finished in 3.2s]\n"
      "http://example.test\n"
      "<|im_end|>\n";
  EXPECT_EQ(AudioModelAnswer(output),
            "A piano plays a slow melody.\r\nRain falls in the background.");
  // When every line is log output, the answer is empty.
  EXPECT_EQ(AudioModelAnswer("load_hparams: x\nggml_init: y\n"), "");
}

// The checks cover heading order, the blank line between the two sections, the "none (...)" note
// when only the sound failed, and an empty result when neither part has text.
TEST(HearingCommands, AnswerForTheBrain) {
  const std::string wordsHead = "SPEECH-TO-TEXT (the ONLY source of words here.";
  const std::string soundHead = "SOUND / MUSIC description (of the sound only:";
  const std::string both = HearingAnswerText("hello", "a bell", "");
  EXPECT_EQ(both.rfind(wordsHead, 0), 0u);
  EXPECT_NE(both.find("however short it is):\r\nhello\r\n\r\n" + soundHead), std::string::npos);
  // The sound text ends the answer, right after its heading's CR LF.
  EXPECT_TRUE(both.size() > 8 && both.substr(both.size() - 8) == "\r\na bell");
  EXPECT_EQ(HearingAnswerText("", "a bell", "").rfind(soundHead, 0), 0u);
  const std::string wordsOnly = HearingAnswerText("hello", "", "the audio runner is missing");
  EXPECT_NE(wordsOnly.find("\r\nhello\r\n\r\nSOUND / MUSIC description: none (the audio runner is missing)"),
            std::string::npos);
  // An error alone, with no words and no sound, yields nothing.
  EXPECT_EQ(HearingAnswerText("", "", "x"), "");
}

}  // namespace
