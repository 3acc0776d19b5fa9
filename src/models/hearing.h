// Hearing: words recognised by the speech-to-text program, sounds described
// by an audio-capable model run by the multimodal command-line program, SoX
// to convert and normalise recordings, and the two ways a task hears ("listen"
// records what the computer plays; an audio file given to "load").
//
// Threads: Transcribe, DescribeAudio, Listen and TranscribeFile run on the task
// thread (or the warm-up's); every hook that touches the page, the settings
// file or the downloads is the window's to hand over to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tools/command_runner.h"

class TAudioRecorder;

// Where the helper programs are.
struct THearingPrograms {
  std::string transcriber;  // whisper-cli
  std::string audioRunner;  // llama-mtmd-cli
  std::string sox;
};
// The shipped places: ToolsDir + "whisper\whisper-cli.exe", ToolsDir +
// "llama\llama-mtmd-cli.exe", the program folder + "win32\sox\sox.exe".
THearingPrograms ShippedHearingPrograms(const std::string& toolsDir, const std::string& programFolder);

struct THearingHooks {
  // A copy of the settings document (its "transcribe" and "audio" objects).
  std::function<Json()> settings;
  // The recogniser's learned graphics device: stored as "transcribe"."device"
  // and saved (main thread).
  std::function<void(int device)> storeDevice;
  // The speech model is missing: voice typing asks for it and the download
  // list runs (main thread).
  std::function<void()> askSpeechModel;
  // The audio model is missing: the download list starts when none runs (main thread).
  std::function<void()> startDownloads;
  // Hearing was used in this run (the audio model joins the download list).
  std::function<void()> markHearingUsed;
  // The catalogue's "minVRAM" of the audio model (GB), -1 when it has no entry.
  std::function<int64_t()> audioModelMinVramMB;
  // Frees graphics memory for the job (true when the brain was stopped), and
  // the restart afterwards.
  std::function<bool(int64_t neededMB)> freeVramForJob;
  std::function<void()> restartServers;
  // The page's loading indicator for the audio model.
  std::function<void(bool on)> showAudioLoading;
  // A text-map entry ("Listen", "Transcribe").
  std::function<std::string(const std::string& name)> textEntry;
  // A file given to "load" shown in the chat.
  std::function<void(const std::string& path)> showMedia;
  // Runs a helper program (RunCapture with the task's stop); tests may record.
  std::function<TCommandResult(const std::vector<std::string>& arguments, int timeoutMs)> run;
  // A new recorder for one "listen".
  std::function<std::unique_ptr<TAudioRecorder>()> newRecorder;
};

struct THeard {
  std::string text;
  std::string error;
};

class THearing {
 public:
  static constexpr int kRunTimeoutMs = 30 * 60 * 1000;

  THearing(THearingPrograms programs, std::string tempFolder, int processors, THearingHooks hooks);

  struct TTranscriber {
    std::string runner;
    std::string model;
    bool ready = false;  // both files exist
  };
  TTranscriber TranscriberPaths() const;
  bool HearingAvailable() const;
  // The "audio" role names a model ("on" and a "model" that is not empty).
  bool AudioModelNamed() const;

  THeard Transcribe(const std::string& wav);
  THeard DescribeAudio(const std::string& wav, const std::string& prompt);

  // SoX: a file given to "load" as 16 kHz mono 16-bit ("agent_hear.wav");
  // the file itself when SoX is missing or fails.
  std::string ConvertForSpeech(const std::string& path);
  // SoX: peak to -1 dB, two seconds of silence in front; the file stays as it
  // was when SoX is missing or fails.
  void NormalizeRecording(const std::string& path);

  // The "listen" action: records what the computer plays for `ms` (or until
  // `stopping` says so), then words and sound for the brain.
  std::string Listen(int ms, const std::string& prompt, const std::function<bool()>& stopping);
  // An audio file given to "load".
  std::string TranscribeFile(const std::string& path, const std::string& question);
  // Words and sound of a prepared recording; `noSpeech` is the words-only
  // failure's lead ("I heard no speech"), `nothing` the lead when neither came.
  std::string HearRecording(const std::string& wav, const std::string& request, const std::string& noSpeech,
                            const std::string& nothing);

  // The first run of the recogniser loads its model and learns the graphics
  // device: half a second of silence ("agent_warm.wav") is transcribed, twice
  // when the device learned is not the first one.
  void WarmUp();

  std::string TempPath(const std::string& name) const;
  const THearingPrograms& Programs() const { return programs_; }

 private:
  Json Settings() const;

  THearingPrograms programs_;
  std::string tempFolder_;
  int processors_;
  THearingHooks hooks_;
};
