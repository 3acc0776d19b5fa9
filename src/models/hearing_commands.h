// The command lines of the hearing helpers (the speech recogniser, the audio
// model runner and SoX) and the readings of what they answer: the recognised
// text, the audio model's answer among its log lines, the graphics device the
// recogniser used. Pure functions; any thread.
//
// Every helper is started directly with an argument list (never through a
// command interpreter), so no file name or prompt can change what runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// whisper-cli: runner -m model -f wav -l language -t threads -nt -otxt [-dev N].
// A negative device leaves the choice to the recogniser.
std::vector<std::string> TranscribeArguments(const std::string& runner, const std::string& model,
                                             const std::string& wav, const std::string& language, int threads,
                                             int device);
// llama-mtmd-cli: runner -m model [--mmproj projector] --audio wav -p prompt -t threads
// --temp 0 -n 512 --no-warmup. An empty projector is left out.
std::vector<std::string> DescribeAudioArguments(const std::string& runner, const std::string& model,
                                                const std::string& projector, const std::string& wav,
                                                const std::string& prompt, int threads);
// SoX: input to 16 kHz, one channel, 16 bits.
std::vector<std::string> SoxConvertArguments(const std::string& sox, const std::string& input,
                                             const std::string& output);
// SoX: peak normalised to -1 dB with two seconds of silence added in front.
std::vector<std::string> SoxNormalizeArguments(const std::string& sox, const std::string& input,
                                               const std::string& output);

// The recogniser's threads: the processors, clamped to 4..32.
int TranscribeThreads(int processors);
// The "language" setting trimmed, "auto" when empty.
std::string TranscribeLanguage(std::string_view setting);

// One line for the audio model: line breaks become spaces, double quotes single
// quotes, trimmed.
std::string FlattenPrompt(std::string_view prompt);
// The "Listen" text-map entry with %WHAT% (any case) replaced by the request
// (or "describe what you hear"), line breaks made spaces, runs of spaces one.
std::string SoundPrompt(std::string_view listenEntry, std::string_view request);

// The device the recogniser's output reports: among "ggml_vulkan:" lines, the
// number before "="; the first with "uma: 0" (memory of its own) wins, else the
// first numbered line; -1 when none.
int PickVulkanDevice(std::string_view output);

// Speech that the recogniser invents on noise: few distinct words, a word
// repeated more than 3 times in a row, or distinct/all below 0.34 (4 words at least).
bool IsRepetitiveText(std::string_view text);
// The recogniser's .txt contents as text: trimmed; a lone bracketed tag or a
// repetitive text gives "".
std::string RecognisedText(std::string_view fileText);

// The audio model's answer from its output: log lines, prompt echoes and empty
// lines dropped, the rest joined with CR LF and trimmed.
std::string AudioModelAnswer(std::string_view output);

// The answer for the brain from the words (transcript) and the sound
// (description); `soundError` is the description's error. Empty when neither.
std::string HearingAnswerText(const std::string& words, const std::string& sound, const std::string& soundError);
