/*
 * Answers the agent's listening requests by running external programs: whisper for speech-to-text,
 * an audio model runner that describes sounds, and SoX to convert and normalise recordings.
 * Settings, downloads, VRAM handling and the UI are reached only through optional hooks, and every
 * program call goes through hooks_.run. Listen records the PC's audio output and TranscribeFile
 * takes a file; both end in HearRecording, which combines a transcript with the audio model's
 * description when an audio model is named.
 */
#include "models/hearing.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "models/audio_recorder.h"
#include "models/hearing_commands.h"
#include "models/wav_format.h"

namespace {

// Returned by Listen and TranscribeFile when HearingAvailable is false.
constexpr const char* kHearingOff = "Hearing is off — pick an audio model in Settings.";
// The loudest sample of a recording that counts as silence.
constexpr int kListenSilencePeak = 200;

std::string Text(const Json& object, std::string_view key) { return object[key].AsString(); }

// The file name with its extension replaced.
std::string WithExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "dir.v2/rec" becomes "dir.v2/rec.norm.wav"
  // while "a/b.wav" becomes "a/b.norm.wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

}  // namespace

// Builds the paths only; nothing here checks that the programs exist.
THearingPrograms ShippedHearingPrograms(const std::string& toolsDir, const std::string& programFolder) {
  THearingPrograms programs;
  programs.transcriber = JoinPath(JoinPath(toolsDir, "whisper"), "whisper-cli.exe");
  programs.audioRunner = JoinPath(JoinPath(toolsDir, "llama"), "llama-mtmd-cli.exe");
  programs.sox = JoinPath(JoinPath(JoinPath(programFolder, "win32"), "sox"), "sox.exe");
  return programs;
}

THearing::THearing(THearingPrograms programs, std::string tempFolder, int processors, THearingHooks hooks)
    : programs_(std::move(programs)),
      tempFolder_(std::move(tempFolder)),
      processors_(processors),
      hooks_(std::move(hooks)) {
  // Without a run hook, programs are started through RunCapture with the time-out given.
  if (!hooks_.run) {
    hooks_.run = [](const std::vector<std::string>& arguments, int timeoutMs) {
      return RunCapture(arguments, timeoutMs);
    };
  }
}

// The hook is asked again on every call, so later reads see whatever it returns by then; with no
// hook the settings are an empty object.
Json THearing::Settings() const { return hooks_.settings ? hooks_.settings() : Json::MakeObject(); }

std::string THearing::TempPath(const std::string& name) const { return JoinPath(tempFolder_, name); }

THearing::TTranscriber THearing::TranscriberPaths() const {
  TTranscriber paths;
  paths.runner = programs_.transcriber;
  paths.model = Text(Settings()["transcribe"], "modelPath");
  paths.ready = FileExists(paths.runner) && !paths.model.empty() && FileExists(paths.model);
  return paths;
}

bool THearing::AudioModelNamed() const {
  const Json settings = Settings();
  const Json* audio = settings.Find("audio");
  // An absent "on" counts as on. Only the model name is checked here, not its files.
  return audio && audio->IsObject() && (*audio)["on"].AsBool(true) && !Trim(Text(*audio, "model")).empty();
}

bool THearing::HearingAvailable() const {
  const Json settings = Settings();
  const Json* audio = settings.Find("audio");
  // An audio section switched off turns hearing off even when the transcriber is ready.
  if (audio && audio->IsObject() && !(*audio)["on"].AsBool(true)) return false;
  return AudioModelNamed() || TranscriberPaths().ready;
}

THeard THearing::Transcribe(const std::string& wav) {
  const TTranscriber paths = TranscriberPaths();
  if (!paths.ready) {
    // The runner is there but the model is not, so the hook can offer the speech model download.
    if (FileExists(paths.runner)) {
      if (hooks_.askSpeechModel) hooks_.askSpeechModel();
      return {"", "speech-to-text is not downloaded yet"};
    }
    return {"", "speech-to-text is not installed"};
  }
  const Json settings = Settings();
  const Json& transcribe = settings["transcribe"];
  const std::string language = TranscribeLanguage(Text(transcribe, "language"));
  const int device = static_cast<int>(transcribe["device"].AsInt(-1));
  const std::string textFile = wav + ".txt";
  (void)RemoveFile(textFile);
  const TCommandResult run = hooks_.run(
      TranscribeArguments(paths.runner, paths.model, wav, language, TranscribeThreads(processors_), device),
      kRunTimeoutMs);
  if (!run.ok) {
    LogWarning("The speech recogniser failed: " + run.text);
    return {"", "whisper failed to run"};
  }
  // Only when no device is set is a device picked from the runner's output and handed to
  // storeDevice.
  if (device < 0) {
    const int learned = PickVulkanDevice(run.text);
    if (learned >= 0 && hooks_.storeDevice) hooks_.storeDevice(learned);
  }
  Result<std::string> file = ReadFileBytes(textFile, 16u << 20);
  // A failed read counts as nothing recognised.
  const std::string text = file.ok() ? RecognisedText(*file) : std::string();
  if (text.empty()) return {"", "nothing was recognised"};
  return {text, ""};
}

THeard THearing::DescribeAudio(const std::string& wav, const std::string& prompt) {
  if (hooks_.markHearingUsed) hooks_.markHearingUsed();
  // Reads the model and projector paths afresh; it is called again after startDownloads so that
  // any paths set by then are picked up.
  const auto paths = [this] {
    const Json settings = Settings();
    return std::make_pair(Text(settings["audio"], "modelPath"), Text(settings["audio"], "mmprojPath"));
  };
  const Json settings = Settings();
  if (!settings["audio"].IsObject()) return {"", "audio is not configured"};
  if (!FileExists(programs_.audioRunner)) return {"", "the audio runner is missing"};
  auto [model, projector] = paths();
  const auto missing = [](const std::string& modelPath, const std::string& projectorPath) {
    // The projector may be left empty, but a named projector must exist.
    return modelPath.empty() || !FileExists(modelPath) || (!projectorPath.empty() && !FileExists(projectorPath));
  };
  if (missing(model, projector)) {
    if (hooks_.startDownloads) hooks_.startDownloads();
    std::tie(model, projector) = paths();
    if (missing(model, projector)) {
      return {"", "the sound model is downloading now; this time only the words could be heard"};
    }
  }
  const std::vector<std::string> arguments =
      DescribeAudioArguments(programs_.audioRunner, model, projector, wav, FlattenPrompt(prompt), processors_);
  bool brainStopped = false;
  const int64_t minVram = hooks_.audioModelMinVramMB ? hooks_.audioModelMinVramMB() : -1;
  // The hook returns whether it stopped the brain; only then are the servers restarted after the
  // run.
  if (minVram >= 0 && hooks_.freeVramForJob) brainStopped = hooks_.freeVramForJob(minVram * 1024);
  // The loading indicator is on only for the run itself.
  if (hooks_.showAudioLoading) hooks_.showAudioLoading(true);
  const TCommandResult run = hooks_.run(arguments, kRunTimeoutMs);
  if (brainStopped && hooks_.restartServers) hooks_.restartServers();
  if (hooks_.showAudioLoading) hooks_.showAudioLoading(false);
  if (!run.ok) {
    LogWarning("The audio model failed: " + run.text);
    return {"", "the audio model failed to run"};
  }
  const std::string answer = AudioModelAnswer(run.text);
  if (answer.empty()) return {"", "the audio model returned nothing"};
  return {answer, ""};
}

std::string THearing::ConvertForSpeech(const std::string& path) {
  if (!FileExists(programs_.sox)) return path;
  // The fixed temp name means each call overwrites the previous conversion.
  const std::string output = TempPath("agent_hear.wav");
  (void)RemoveFile(output);
  const TCommandResult run = hooks_.run(SoxConvertArguments(programs_.sox, path, output), kRunTimeoutMs);
  // On failure the original file is used as it is.
  if (run.ok && FileExists(output)) return output;
  LogWarning("SoX could not convert " + path + ": " + run.text);
  return path;
}

void THearing::NormalizeRecording(const std::string& path) {
  if (!FileExists(programs_.sox)) return;
  const std::string temp = WithExtension(path, ".norm.wav");
  (void)RemoveFile(temp);
  // SoX writes beside the recording and the result then replaces it; on any failure the temp file
  // is removed and the original stays.
  const TCommandResult run = hooks_.run(SoxNormalizeArguments(programs_.sox, path, temp), kRunTimeoutMs);
  if (run.ok && FileExists(temp)) {
    if (Status moved = MoveFileReplacing(temp, path); moved) return;
  }
  LogWarning("SoX could not normalise " + path + ": " + run.text);
  (void)RemoveFile(temp);
}

void THearing::WarmUp() {
  if (!TranscriberPaths().ready) return;
  const std::string wav = TempPath("agent_warm.wav");
  // A silent recording of 16000 zero bytes; whatever is recognised from it is ignored.
  if (Status written = WriteSpeechWav(wav, std::string(16000, '\0')); !written) {
    LogWarning("The warm-up recording cannot be written: " + written.error());
    return;
  }
  const int deviceBefore = static_cast<int>(Settings()["transcribe"]["device"].AsInt(-1));
  (void)Transcribe(wav);
  const int deviceNow = static_cast<int>(Settings()["transcribe"]["device"].AsInt(-1));
  // The first run went to the default device; the learned one loads now.
  if (deviceBefore < 0 && deviceNow >= 1) (void)Transcribe(wav);
  (void)RemoveFile(wav);
  (void)RemoveFile(wav + ".txt");
}

std::string THearing::HearRecording(const std::string& wav, const std::string& request, const std::string& noSpeech,
                                    const std::string& nothing) {
  // Without a named audio model only the transcript counts.
  if (!AudioModelNamed()) {
    const THeard words = Transcribe(wav);
    if (words.text.empty()) return noSpeech + " (" + words.error + ")";
    return HearingAnswerText(words.text, "", "");
  }
  THeard words;
  if (TranscriberPaths().ready) words = Transcribe(wav);
  // Without a textEntry hook the prompt template is just "%WHAT%".
  const std::string listenEntry = hooks_.textEntry ? hooks_.textEntry("Listen") : std::string("%WHAT%");
  const THeard sound = DescribeAudio(wav, SoundPrompt(listenEntry, request));
  const std::string answer = HearingAnswerText(words.text, sound.text, sound.error);
  // An empty combined answer reports the audio model's error, not the transcriber's.
  if (answer.empty()) return nothing + " (" + sound.error + ")";
  return answer;
}

std::string THearing::Listen(int ms, const std::string& prompt, const std::function<bool()>& stopping) {
  if (!HearingAvailable()) return kHearingOff;
  std::unique_ptr<TAudioRecorder> recorder =
      hooks_.newRecorder ? hooks_.newRecorder() : std::make_unique<TAudioRecorder>();
  if (!recorder->StartRecording(-1, /*loopback=*/true)) return "The PC audio output could not be captured.";
  // Waits in steps of 100 ms, so stopping is noticed within about 100 ms and a length of 250 ms
  // waits 300.
  for (int waited = 0; waited < ms && !(stopping && stopping()); waited += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string wav = TempPath("agent_listen.wav");
  (void)RemoveFile(wav);
  // Every recording goes to the same temp file.
  if (!recorder->StopAndSave(wav)) return "Nothing was recorded.";
  if (recorder->Peak() < kListenSilencePeak) return "Silence — I heard nothing.";
  NormalizeRecording(wav);
  return HearRecording(wav, prompt, "I heard no speech", "I could not make sense of the sound");
}

std::string THearing::TranscribeFile(const std::string& path, const std::string& question) {
  if (!HearingAvailable()) return kHearingOff;
  if (!FileExists(path)) return "That audio file was not found.";
  if (hooks_.showMedia) hooks_.showMedia(path);
  // Converted when SoX is present; otherwise the file is passed on as it is.
  const std::string wav = ConvertForSpeech(path);
  return HearRecording(wav, question, "I heard no speech in it", "I could not make sense of the audio");
}
