/*
 * Runs voice typing and reading aloud for the window on top of THearing, a recorder and a speech
 * voice. A "mic" start checks that something can transcribe and opens the recorder. The stop saves
 * the recording and drops it when it is too quiet; otherwise a worker thread runs recognition and
 * posts micDone back to the main thread. Speak creates the voice on first use and refuses texts in
 * a language no installed voice reads. Tick, on the window timer, sends the level meter and
 * reports the end of speech. The shared State lets the destructor end helper programs and lets
 * posted results notice that the object is gone.
 */
#include "app/app_hearing.h"

#include <atomic>
#include <mutex>

#include "app/page_calls.h"
#include "app/voice_check.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/native_thread.h"
#include "base/text.h"

namespace {

// Voice typing needs a louder sample than "listen" to count as heard.
constexpr int kMicSilencePeak = 300;

// The notes shown to the user; the tests compare them word for word, so a change here needs the
// same change there.
constexpr const char* kNeedsModelNote =
    "Voice typing needs its speech-to-text model first. Press the mic again once it is downloaded.";
constexpr const char* kNoMicNote = "⚠️ Could not open the microphone.";
constexpr const char* kNothingTranscribesNote = "⚠️ Nothing can transcribe yet — enable Audio in Settings.";
constexpr const char* kNoVoiceNote =
    "Reading aloud needs a speech voice from Windows, and none could be opened on this PC.";

}  // namespace

// What the recognition thread shares with the main thread.
struct TAppHearing::State {
  // Guards alive, which a posted recognition result checks before it touches the object.
  std::mutex lock;
  // The recognition worker started by FinishMic; at most one runs, because FinishMic waits for the
  // previous one before starting another.
  NativeThread worker;
  NativeThread warmUp;
  // Limits StartWarmUp to one attempt per object, even when starting the thread failed.
  bool warmUpStarted = false;
  bool alive = true;
  // Set when the window goes: the helper programs still running are ended.
  std::atomic<bool> closing{false};
};

TAppHearing::TAppHearing(THearingPrograms programs, std::string tempFolder, int processors, TAppHearingHooks hooks)
    : hooks_(std::move(hooks)), state_(std::make_shared<State>()) {
  THearingHooks h = hooks_.hearing;
  // The lambda holds the State by shared pointer, so the closing flag stays valid for as long as
  // hearing_ keeps this hook.
  h.run = [state = state_](const std::vector<std::string>& arguments, int timeoutMs) {
    return RunCapture(arguments, timeoutMs, &state->closing);
  };
  // Captures this; the hook lives in hearing_, which this object owns, so it cannot outlast the
  // object.
  h.showAudioLoading = [this](bool on) {
    if (hooks_.pageCall) hooks_.pageCall(on ? ShowModelLoadingCall(true, "Audio") : ShowModelLoadingCall(false));
  };
  hearing_ = std::make_unique<THearing>(std::move(programs), std::move(tempFolder), processors, std::move(h));
}

// alive is cleared under the lock first, so a result posted later does nothing; closing is set
// next, so RunCapture can end the helper programs the threads are waiting on.
TAppHearing::~TAppHearing() {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->alive = false;
  }
  state_->closing = true;
  // The threads may be waiting for a call handed to this (the main) thread:
  // keep handling those until they have ended.
  for (NativeThread* thread : {&state_->worker, &state_->warmUp}) {
    while (thread->Joinable() && !thread->Finished()) PumpMainThread(20);
    if (thread->Joinable()) thread->Join();
  }
  // A recording still open when the window goes is aborted, not saved.
  if (micRecorder_) micRecorder_->Abort();
}

void TAppHearing::StartWarmUp() {
  // Does nothing until the transcriber is ready; a call before that does not use up the single
  // start.
  if (state_->warmUpStarted || !hearing_->TranscriberPaths().ready) return;
  state_->warmUpStarted = true;
  Result<NativeThread> started = NativeThread::Start(4 << 20, [this] { hearing_->WarmUp(); });
  if (started.ok()) state_->warmUp = std::move(*started);
  else LogWarning("The speech warm-up cannot start: " + started.error());
}

// True when the transcriber is ready or its runner exists; in the second case Mic asks for the
// model instead of recording.
bool TAppHearing::MicAvailable() const {
  const THearing::TTranscriber paths = hearing_->TranscriberPaths();
  return paths.ready || FileExists(paths.runner);
}

void TAppHearing::Mic(const std::string& value) {
  const auto done = [this](const std::string& text) {
    if (hooks_.pageCall) hooks_.pageCall(MicDoneCall(text));
  };
  const auto note = [this](const std::string& text) {
    if (hooks_.showNote) hooks_.showNote(text);
  };
  // Any value other than "start", in any case, is a stop.
  if (EqualsIgnoreCase(value, "start")) {
    const THearing::TTranscriber paths = hearing_->TranscriberPaths();
    // The runner is present but the model is not ready: ask for the model and end the press at
    // once with an empty micDone.
    if (FileExists(paths.runner) && !paths.ready) {
      note(kNeedsModelNote);
      if (hooks_.hearing.askSpeechModel) hooks_.hearing.askSpeechModel();
      done("");
      return;
    }
    // Neither the transcriber nor the audio runner could take the recording.
    if (!paths.ready && !FileExists(hearing_->Programs().audioRunner)) {
      note(kNothingTranscribesNote);
      done("");
      return;
    }
    // Created on the first start and reused afterwards; the hooks may supply it.
    if (!micRecorder_) micRecorder_ = hooks_.hearing.newRecorder ? hooks_.hearing.newRecorder() : std::make_unique<TAudioRecorder>();
    const Json settings = hooks_.hearing.settings ? hooks_.hearing.settings() : Json::MakeObject();
    // micDevice becomes -1 when the settings lack it.
    if (!micRecorder_->StartRecording(static_cast<int>(settings["micDevice"].AsInt(-1)), /*loopback=*/false)) {
      note(kNoMicNote);
      done("");
    }
    // A started recording sends nothing; its micDone comes from the stop.
    return;
  }
  FinishMic();
}

void TAppHearing::FinishMic() {
  const auto done = [this](const std::string& text) {
    if (hooks_.pageCall) hooks_.pageCall(MicDoneCall(text));
  };
  // A stop with no recording in progress still answers the page, with empty text.
  if (!micRecorder_ || !micRecorder_->Recording()) {
    done("");
    return;
  }
  // Any older file of that name is removed first.
  const std::string wav = hearing_->TempPath("agent_mic.wav");
  (void)RemoveFile(wav);
  if (!micRecorder_->StopAndSave(wav)) {
    done("");
    return;
  }
  if (micRecorder_->Peak() < kMicSilencePeak) {
    if (hooks_.showNote) hooks_.showNote("I did not hear anything.");
    done("");
    (void)RemoveFile(wav);
    return;
  }
  // The recognition takes seconds: a worker runs it and posts the result.
  // A previous recognition may still run: let it finish (it may be waiting
  // for a call handed to this thread).
  while (state_->worker.Joinable() && !state_->worker.Finished()) PumpMainThread(20);
  if (state_->worker.Joinable()) state_->worker.Join();
  // The worker and its posted call hold State only weakly, so they can find out that the object
  // has been destroyed.
  std::weak_ptr<State> weak = state_;
  // Read here, on the main thread, because hooks that reach the settings run there.
  const std::string transcribePrompt = hooks_.hearing.textEntry ? hooks_.hearing.textEntry("Transcribe") : std::string();
  Result<NativeThread> started = NativeThread::Start(4 << 20, [this, weak, wav, transcribePrompt] {
    hearing_->NormalizeRecording(wav);
    THeard heard;
    // The transcriber is tried first; an empty result falls back to DescribeAudio with the
    // Transcribe prompt, and that call's error is the one the note shows.
    if (hearing_->TranscriberPaths().ready) heard = hearing_->Transcribe(wav);
    if (heard.text.empty()) heard = hearing_->DescribeAudio(wav, transcribePrompt);
    (void)RemoveFile(wav);
    (void)PostToMainThread([this, weak, heard] {
      std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      {
        std::lock_guard<std::mutex> hold(state->lock);
        if (!state->alive) return;
      }
      if (heard.text.empty() && hooks_.showNote) hooks_.showNote("⚠️ Could not transcribe: " + heard.error);
      if (hooks_.pageCall) hooks_.pageCall(MicDoneCall(heard.text));
    });
  });
  // If the thread cannot start, the page still gets its micDone, with empty text.
  if (started.ok()) {
    state_->worker = std::move(*started);
  } else {
    LogError("Voice typing cannot start its recognition: " + started.error());
    done("");
  }
}

bool TAppHearing::Speak(const std::string& text) {
  // The voice is created once; if that yields nothing, every later call with text ends with the
  // no-voice note.
  if (!voiceTried_) {
    voiceTried_ = true;
    voice_ = hooks_.newVoice ? hooks_.newVoice() : MakeSystemSpeechVoice();
  }
  if (!voice_) {
    speaking_ = false;
    if (!text.empty() && hooks_.showNote) hooks_.showNote(kNoVoiceNote);
    return false;
  }
  // An empty text skips the language check and still goes to the voice, which is how speech is
  // stopped.
  if (!text.empty()) {
    if (!voiceLanguagesRead_) {
      // Read once and cached until the user has been sent to the speech settings.
      voiceLanguages_ = VoicePrimaryLanguages(voice_->VoiceLanguages());
      voiceLanguagesRead_ = true;
    }
    // A non-empty result names a language that no installed voice covers; nothing is spoken then.
    const std::string missing = MissingVoiceLanguage(text, voiceLanguages_);
    if (!missing.empty()) {
      speaking_ = false;
      if (hooks_.offerVoiceSettings && hooks_.offerVoiceSettings(MissingVoiceTitle(missing), MissingVoiceText(missing))) {
        if (hooks_.openSpeechSettings) hooks_.openSpeechSettings();
        voiceLanguagesRead_ = false;  // a voice added there counts next time
      }
      return false;
    }
  }
  // speaking_ stays false for an empty text, so Tick sends no speakDone for it.
  speaking_ = voice_->Speak(text) && !text.empty();
  return speaking_;
}

void TAppHearing::Tick() {
  // When no pageReady hook is set, the page counts as ready.
  const bool ready = !hooks_.pageReady || hooks_.pageReady();
  if (micRecorder_ && micRecorder_->Recording() && ready && hooks_.pageCall) {
    hooks_.pageCall(MicLevelCall(micRecorder_->TakePeak()));
  }
  // speakDone fires once, because speaking_ is cleared together with it.
  if (speaking_ && voice_ && voice_->Done()) {
    speaking_ = false;
    if (hooks_.pageCall) hooks_.pageCall("window.speakDone && window.speakDone();");
  }
}

std::string TAppHearing::Listen(int ms, const std::string& prompt, std::function<bool()> stopping) {
  return hearing_->Listen(ms, prompt, stopping);
}

std::string TAppHearing::TranscribeFile(const std::string& path, const std::string& question) {
  return hearing_->TranscribeFile(path, question);
}
