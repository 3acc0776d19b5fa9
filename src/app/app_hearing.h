// TAppHearing: hearing and speech as the main window runs them. It owns the
// recogniser runs (THearing), the voice-typing recorder and the speech voice,
// and answers the page's "mic" and "speak", the session's OnListen and
// OnTranscribeFile, and the window timer's level meter and end of speech.
//
// Threads: Mic, Speak and Tick on the main thread; Listen and TranscribeFile on
// the task thread. The recognition after a "mic" stop runs on a worker thread
// of its own (the window stays responsive) and posts micDone back. Every hook
// that touches the page or the settings runs on the main thread (handed over).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/speech_voice.h"
#include "models/audio_recorder.h"
#include "models/hearing.h"

struct TAppHearingHooks {
  // What the hearing itself needs (its run and loading indicator are made here).
  THearingHooks hearing;
  std::function<void(const std::string& text)> showNote;
  // A page call, made only while the page is ready.
  std::function<bool(const std::string& call)> pageCall;
  std::function<bool()> pageReady;
  // A text in a script no installed voice reads: the offer of the speech
  // settings (title, text -> open them), and opening them.
  std::function<bool(const std::string& title, const std::string& text)> offerVoiceSettings;
  std::function<void()> openSpeechSettings;
  // Test seam: the voice.
  std::function<std::unique_ptr<TSpeechVoice>()> newVoice;
};

class TAppHearing {
 public:
  TAppHearing(THearingPrograms programs, std::string tempFolder, int processors, TAppHearingHooks hooks);
  ~TAppHearing();  // waits for a recognition in flight
  TAppHearing(const TAppHearing&) = delete;
  TAppHearing& operator=(const TAppHearing&) = delete;

  // The page's "mic": "start" (any case) or anything else (stop).
  void Mic(const std::string& value);
  // The page's "speak" once the models are ready -> false when nothing is spoken.
  bool Speak(const std::string& text);
  // The window's 100 ms timer: micLevel while recording; speakDone once speech ends.
  void Tick();
  bool Speaking() const { return speaking_; }

  // The session's hooks (task thread).
  std::string Listen(int ms, const std::string& prompt, std::function<bool()> stopping);
  std::string TranscribeFile(const std::string& path, const std::string& question);

  // Once per run, after the local models are ready: the recogniser's warm-up
  // on a thread of its own.
  void StartWarmUp();

  // The microphone button shows when the recogniser or its program exists.
  bool MicAvailable() const;
  THearing& Hearing() { return *hearing_; }

 private:
  struct State;
  void FinishMic();

  TAppHearingHooks hooks_;
  std::unique_ptr<THearing> hearing_;
  std::unique_ptr<TAudioRecorder> micRecorder_;
  std::unique_ptr<TSpeechVoice> voice_;
  bool voiceTried_ = false;
  bool voiceLanguagesRead_ = false;
  std::set<int> voiceLanguages_;
  bool speaking_ = false;
  std::shared_ptr<State> state_;
};
