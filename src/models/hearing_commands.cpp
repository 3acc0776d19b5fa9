/*
 * Builds the argument lists for the speech recogniser, the audio model runner and SoX, and reads
 * what those programs print or write back. The builders return vectors whose first element is the
 * program path and whose flags follow in a fixed order. The readers turn raw output into one of
 * three results: the recognised text (RecognisedText, using IsRepetitiveText), the audio model's
 * answer stripped of its log (AudioModelAnswer, using the log-mark table and IsLoggerLine), or the
 * graphics device number. HearingAnswerText then joins words and sound under labelled headings.
 * Nothing is shared between calls, so the functions need no order.
 */
#include "models/hearing_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "base/text.h"

std::vector<std::string> TranscribeArguments(const std::string& runner, const std::string& model,
                                             const std::string& wav, const std::string& language, int threads,
                                             int device) {
  // Flags come in name-value pairs after the program path, except -nt and -otxt, which stand
  // alone; the optional -dev pair is appended last, so it always ends the list when present.
  std::vector<std::string> arguments{runner, "-m", model, "-f", wav, "-l", language, "-t", std::to_string(threads),
                                     "-nt", "-otxt"};
  // A negative device, such as -1 before one has been learned, leaves the flag out; device 0 is
  // passed explicitly.
  if (device >= 0) {
    arguments.push_back("-dev");
    arguments.push_back(std::to_string(device));
  }
  return arguments;
}

std::vector<std::string> DescribeAudioArguments(const std::string& runner, const std::string& model,
                                                const std::string& projector, const std::string& wav,
                                                const std::string& prompt, int threads) {
  std::vector<std::string> arguments{runner, "-m", model};
  // The projector pair sits between -m and --audio; an empty path drops both elements.
  if (!projector.empty()) {
    arguments.push_back("--mmproj");
    arguments.push_back(projector);
  }
  // Each part is a copy from the initializer list and is moved into place; the tail from --temp
  // onward is identical on every call.
  for (std::string part : {std::string("--audio"), wav, std::string("-p"), prompt, std::string("-t"),
                           std::to_string(threads), std::string("--temp"), std::string("0"), std::string("-n"),
                           std::string("512"), std::string("--no-warmup")}) {
    arguments.push_back(std::move(part));
  }
  return arguments;
}

std::vector<std::string> SoxConvertArguments(const std::string& sox, const std::string& input,
                                             const std::string& output) {
  return {sox, input, "-r", "16000", "-c", "1", "-b", "16", output};
}

std::vector<std::string> SoxNormalizeArguments(const std::string& sox, const std::string& input,
                                               const std::string& output) {
  // In SoX syntax the effects follow the output name: norm -1, then pad 2 0, which adds two
  // seconds at the start and none at the end.
  return {sox, input, output, "norm", "-1", "pad", "2", "0"};
}

// Example: 2 processors give 4 threads, 16 give 16, and 64 give 32.
int TranscribeThreads(int processors) { return std::clamp(processors, 4, 32); }

std::string TranscribeLanguage(std::string_view setting) {
  // Trimming first means a setting made only of spaces also falls back to auto.
  std::string language = Trim(setting);
  return language.empty() ? "auto" : language;
}

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// CR LF, CR and LF each become one space.
std::string LineBreaksToSpaces(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // For CR LF the index skips the CR, so only the LF is emitted as the single space; a lone CR
    // or LF maps directly.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += IsLineBreak(text[i]) ? ' ' : text[i];
  }
  return out;
}

}  // namespace

std::string FlattenPrompt(std::string_view prompt) {
  std::string flat = LineBreaksToSpaces(prompt);
  std::replace(flat.begin(), flat.end(), '"', '\'');
  // Trim runs last so the spaces made from leading or trailing line breaks are also removed.
  return Trim(flat);
}

std::string SoundPrompt(std::string_view listenEntry, std::string_view request) {
  std::string what = Trim(request);
  // A blank or whitespace-only request falls back to the default phrase.
  if (what.empty()) what = "describe what you hear";
  std::string text(listenEntry);
  size_t from = 0;
  for (;;) {
    // The search restarts at from, just past the last replacement, so a request that itself
    // contains %WHAT% is not expanded again.
    const size_t at = FindIgnoreCase(std::string_view(text).substr(from), "%WHAT%");
    if (at == std::string::npos) break;
    // 6 is the length of %WHAT%; the match may be in any case, but its length never varies.
    text.replace(from + at, 6, what);
    // Example: in "A %WHAT% B" with the request "x", at is 2, the text becomes "A x B" and from
    // moves to 3.
    from += at + what.size();
  }
  // Line breaks become spaces before the collapsing step, so a CR LF next to a space still ends up
  // as one space.
  std::string spaced = LineBreaksToSpaces(text);
  std::string out;
  for (char c : spaced) {
    // Only runs of spaces are squeezed to one; a single leading or trailing space stays, because
    // the result is not trimmed.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

int PickVulkanDevice(std::string_view output) {
  constexpr std::string_view kMark = "ggml_vulkan:";
  int first = -1;
  // A line such as "ggml_vulkan: 0 = name | uma: 1" yields the number between the mark and '='; a
  // count line like "Found 2 Vulkan devices:" has no '=' and is skipped.
  for (std::string_view line : SplitLineViews(output)) {
    const size_t mark = line.find(kMark);
    if (mark == std::string_view::npos) continue;
    std::string_view rest = line.substr(mark + kMark.size());
    const size_t equals = rest.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string number = Trim(rest.substr(0, equals));
    // Anything other than digits between the mark and '=' (after trimming) disqualifies the line.
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int device = std::atoi(number.c_str());
    // The first device whose line contains "uma: 0" returns at once; otherwise the first numbered
    // device is kept as the fallback.
    if (line.find("uma: 0") != std::string_view::npos) return device;
    if (first < 0) first = device;
  }
  return first;
}

namespace {

// Lower-cased words split at every non-letter; bytes of multi-byte UTF-8
// characters count as letters, so words of any script hold together.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : text) {
    // Bytes of 0x80 and above count as letters, so multi-byte characters never split a word.
    if (std::isalpha(c) || c >= 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

bool IsRepetitiveText(std::string_view text) {
  const std::vector<std::string> words = Words(text);
  // Texts of fewer than four words are never judged, so "yes yes no" passes.
  if (words.size() < 4) return false;
  const std::set<std::string> distinct(words.begin(), words.end());
  // Fewer than three distinct words among four or more counts as repetitive, e.g. "thank you" said
  // four times.
  if (distinct.size() < 3) return true;
  int run = 1;
  for (size_t i = 1; i < words.size(); ++i) {
    // run counts the current streak of equal neighbours; a fourth equal word in a row ("go go go
    // go") marks the text.
    run = words[i] == words[i - 1] ? run + 1 : 1;
    if (run > 3) return true;
  }
  // Example: 12 words with 4 distinct ones (la, yes, no, ok) give 0.333, which is below 0.34.
  return static_cast<double>(distinct.size()) / static_cast<double>(words.size()) < 0.34;
}

std::string RecognisedText(std::string_view fileText) {
  std::string text = Trim(fileText);
  // A text that starts with '[' and ends with ']', such as [BLANK_AUDIO], yields nothing;
  // parenthesised text like (music) passes.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return "";
  if (IsRepetitiveText(text)) return "";
  return text;
}

namespace {

// A mark matches anywhere in the trimmed line, not only at its start, and the match is
// case-sensitive.
constexpr std::string_view kLogMarks[] = {"<|im_", "load_",    "ggml_",     "llama_",    "mtmd_",      "clip_",
                                          "build:", "main:",   "encoding ", "decoding ", "print_info"};

// A log line of the "name_part: message" form: ": " right after the first underscore's word.
bool IsLoggerLine(std::string_view line) {
  // Returns true only when the first ": " begins at the character right after the first
  // underscore.
  const size_t underscore = line.find('_');
  if (underscore == std::string_view::npos) return false;
  const size_t colon = line.find(": ");
  return colon != std::string_view::npos && colon == underscore + 1;
}

}  // namespace

std::string AudioModelAnswer(std::string_view output) {
  std::string answer;
  for (std::string_view raw : SplitLineViews(output)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (std::any_of(std::begin(kLogMarks), std::end(kLogMarks),
                    [&](std::string_view mark) { return line.find(mark) != std::string::npos; })) {
      continue;
    }
    // Lines that start with "[finished " or "http" are dropped as well.
    if (line.rfind("[finished ", 0) == 0 || line.rfind("http", 0) == 0) continue;
    if (IsLoggerLine(line)) continue;
    // Kept lines are joined with CR LF; blank lines were skipped above, so paragraph gaps
    // disappear.
    if (!answer.empty()) answer += "\r\n";
    answer += line;
  }
  return Trim(answer);
}

std::string HearingAnswerText(const std::string& words, const std::string& sound, const std::string& soundError) {
  std::string out;
  // Each heading is added only for a non-empty part, so when both parts are empty the result is
  // empty even if soundError is set.
  if (!words.empty()) {
    out = "SPEECH-TO-TEXT (the ONLY source of words here. The speech model can INVENT words on music or noise: "
          "filler that could follow any sound is the usual sign, while a line with specific words almost never is "
          "-- however short it is):\r\n" +
          words;
  }
  if (!sound.empty()) {
    if (!out.empty()) out += "\r\n\r\n";
    out += "SOUND / MUSIC description (of the sound only: it does not transcribe words and can miss a voice under "
           "loud instruments, so it never decides whether the words above are real):\r\n" +
           sound;
  } else if (!words.empty() && !soundError.empty()) {
    out += "\r\n\r\nSOUND / MUSIC description: none (" + soundError + ")";
  }
  return out;
}
