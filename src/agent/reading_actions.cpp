#include "agent/reading_actions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>

#include "agent/brain_session.h"
#include "agent/context_text.h"
#include "agent/side_questions.h"
#include "base/files.h"
#include "base/text.h"
#include "screen/picture_files.h"
#include "screen/picture_formats.h"
#include "tools/calculator.h"
#include "tools/document_reader.h"
#include "tools/text_path.h"

namespace {

constexpr int kLifetime = 3;
constexpr size_t kPageShown = 1500;
constexpr size_t kPageAsked = 65536;
constexpr size_t kThinPage = 120;
constexpr size_t kFileLimit = 65536;
constexpr size_t kFileAskedFrom = 16385;
constexpr size_t kSearchShown = 6000;
constexpr size_t kClipboardLimit = 16000;

constexpr std::array<std::string_view, 8> kBrowserPages = {"chrome://", "edge://",    "about:",    "brave://",
                                                           "opera://",  "vivaldi://", "devtools://", "view-source:"};
constexpr std::array<std::string_view, 4> kDocuments = {".pdf", ".docx", ".xlsx", ".pptx"};
constexpr std::array<std::string_view, 9> kAudio = {".mp3", ".wav", ".flac", ".ogg", ".m4a",
                                                    ".aac", ".wma", ".opus", ""};
constexpr std::array<std::string_view, 14> kTextFiles = {".txt", ".md",  ".markdown", ".csv", ".tsv", ".json", ".log",
                                                         ".xml", ".html", ".htm",     ".ini", ".cfg", ".yml",  ".yaml"};

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot));
}

template <size_t N>
bool OneOf(const std::string& extension, const std::array<std::string_view, N>& list) {
  if (extension.empty()) return false;
  for (std::string_view known : list) {
    if (extension == known) return true;
  }
  return false;
}

bool LooksLikeFile(const std::string& source) {
  const std::string extension = Extension(source);
  return source.find('\\') != std::string::npos || (source.size() > 1 && source[1] == ':') ||
         FileExists(ExpandPath(source)) || OneOf(extension, kDocuments) || OneOf(extension, kAudio) ||
         IsPictureFile(extension) || OneOf(extension, kTextFiles) || extension == ".rtf";
}

void ReplaceData(TBrainSession& s, const std::string& header, const std::string& body) {
  s.RemoveData(header);
  s.AddData(header + body, kLifetime);
}

void LoadPage(TBrainSession& s, const std::string& url, const std::string& question, const TReadingTools& tools) {
  const WebText page = tools.fetch(url);
  if (page.text.empty()) {
    s.AddData("Could not fetch " + url + " (" + page.error + "). Tell the user you could not read the page.",
              kLifetime);
    return;
  }
  std::string text;
  if (!question.empty() && Utf8CharacterCount(Trim(page.text)) >= kPageShown + 1) {
    text = AskAboutText(s.side, CutText(page.text, kPageAsked), question).answer;
    if (text.empty()) text = CutText(page.text, kPageShown);
  } else {
    text = CutText(page.text, kPageShown);
    if (question.empty() && Utf8CharacterCount(Trim(text)) < kThinPage) {
      text += "\r\n\r\n(NOTE: very little text came back — the page may be JavaScript-heavy so its full content did "
              "not load. If this looks incomplete, do NOT fill in the rest from memory; try a different, plainer "
              "source or tell the user.)";
    }
  }
  ReplaceData(s, "PAGE TEXT of " + url,
              " (answer/summarize ONLY from this text, NOT from memory):\r\n" + text);
}

// The models read pictures as JPEG: any picture file is converted (small,
// quality 50, laid over white) into "agent_image.jpg" in the temporary folder
// and asked about with the question, or else described.
TSideAnswer DescribePicture(TBrainSession& s, const std::string& path, const std::string& question) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  const std::u8string jpegName = (folder / "agent_image.jpg").u8string();
  const std::string jpeg(jpegName.begin(), jpegName.end());
  Result<std::string> picture = MakeError("no temporary folder");
  if (!failed && PictureToJpeg(path, jpeg, 50).ok()) picture = Base64OfFile(jpeg);
  if (!picture.ok()) return {"", "this picture could not be decoded on this PC"};
  const std::string asked = question.empty() ? s.Prompts().GetText("Describe Image", "") : question;
  TSideAnswer answer = AskAboutPicture(s.side, *picture, asked);
  if (answer.error.empty() && answer.answer.empty()) answer.error = "the model said nothing about the picture";
  return answer;
}

void LoadFile(TBrainSession& s, const std::string& source, const std::string& question) {
  const std::string path = ExpandPath(source);
  const std::string extension = Extension(path);
  std::string error;
  std::string text;
  bool numbered = true;
  if (!FileExists(path)) {
    error = "file does not exist";
  } else if (OneOf(extension, kDocuments)) {
    Result<std::string> read = ReadDocument(path);
    if (read.ok()) text = std::move(*read);
    else error = read.error();
  } else if (OneOf(extension, kAudio)) {
    numbered = false;
    if (!s.Hooks().OnTranscribeFile) {
      error = "hearing is off — enable Audio in Settings to read sound files";
    } else {
      text = s.Hooks().OnTranscribeFile(path, question);
      if (Trim(text).empty()) error = "could not make sense of the audio";
    }
  } else if (IsPictureFile(extension)) {
    numbered = false;
    const TSideAnswer answer = DescribePicture(s, path, question);
    text = answer.answer;
    error = answer.error;
  } else {
    Result<std::string> read = ReadTextFile(path, kFileLimit);
    if (read.ok()) text = std::move(*read);
    else error = read.error();
  }
  std::string quoted = "\"";
  quoted.append(path).append("\"");
  if (error.empty() && Trim(text).empty()) error = "the file holds no text";
  if (!error.empty()) {
    s.AddData("Could not read " + quoted + " (" + error + ").", kLifetime);
    return;
  }
  if (numbered) {
    const size_t characters = Utf8CharacterCount(text);
    if (!question.empty() && characters >= kFileAskedFrom) {
      const std::string cut = CutText(text, kFileLimit);
      text = AskAboutText(s.side, cut, question).answer;
      if (text.empty()) text = cut;
    } else {
      text = NumberLines(CutText(text, kFileLimit));
      if (characters > kFileLimit) {
        text += "\r\n(CUT OFF HERE -- the file goes on past this line. The rest is NOT shown; do not treat it as "
                "missing, and do not rewrite the whole file from what you see here.)";
      }
    }
  }
  ReplaceData(s, "FILE CONTENT of " + quoted,
              " (use ONLY this text, not memory. Each line is prefixed with its LINE NUMBER followed by \": \" -- "
              "that prefix is NOT part of the file, never write it back):\r\n" +
                  text);
}

void Search(TBrainSession& s, const std::string& query, const TReadingTools& tools) {
  const WebText results = tools.fetch(query);
  std::string quoted = "\"";
  quoted.append(query).append("\"");
  if (results.text.empty()) {
    s.AddData("Could not search for " + quoted + " (" + results.error + "). Tell the user you could not search.",
              kLifetime);
    return;
  }
  s.AddData("SEARCH RESULTS for " + quoted +
                " (each line is a REAL link, some with a snippet — answer from a snippet if it already covers it, "
                "otherwise \"load\" the most relevant URL for detail. Do NOT open a browser):\r\n" +
                CutText(results.text, kSearchShown),
            kLifetime);
}

}  // namespace

void HandleLoadAction(TBrainSession& s, const TActionFields& action, const TReadingTools& tools) {
  std::string source = Trim(action.value);
  if (source.empty()) source = Trim(action.target);
  std::string question = Trim(action.text);
  if (source.empty()) std::swap(source, question);
  if (source.empty()) return;
  s.task.readOutsideText = true;

  const std::string lower = AsciiLower(source);
  for (std::string_view page : kBrowserPages) {
    if (lower.rfind(page, 0) == 0) {
      s.AddData("\"" + source +
                    "\" is a page INSIDE the browser, not a page on the web, so it cannot be read this way. Get the "
                    "same answer another way: look at the browser window on the screen, or list the folder with the "
                    "\"run\" action and read the file itself.",
                kLifetime);
      return;
    }
  }
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    LoadPage(s, source, question, tools);
  } else if (LooksLikeFile(source)) {
    LoadFile(s, source, question);
  } else {
    Search(s, source, tools);
  }
}

void HandleCalculateAction(TBrainSession& s, const TActionFields& action) {
  if (action.text.empty()) return;
  s.AddData("CALCULATE of " + action.text + ": \"" + Calculate(action.text) + "\".", kLifetime);
}

void HandleReadClipboardAction(TBrainSession& s, const TReadingTools& tools) {
  std::string text = tools.clipboard ? tools.clipboard().value_or("") : std::string();
  if (Trim(text).empty()) {
    text = "(the clipboard is empty or not text)";
  } else if (Utf8CharacterCount(text) > kClipboardLimit) {
    text = Utf8FirstCharacters(text, kClipboardLimit) + " ...(truncated)";
  }
  s.task.readOutsideText = true;
  ReplaceData(s, "CLIPBOARD CONTENT:", "\r\n" + text);
}

void HandleZoomAction(TBrainSession& s, const TActionFields& action) {
  const int centre = s.brain.vision.norm / 2;
  const bool atPoint = action.x >= 0 && action.y >= 0;
  s.screen.zoomX = atPoint ? action.x : centre;
  s.screen.zoomY = atPoint ? action.y : centre;
  s.screen.zoomPending = true;
  s.SetPendingNote(
      "Zoomed in: the next screenshot is a 1:1 close-up of that area. Read it, then continue — save anything you "
      "will need later with \"remember\".");
}

int ListenMilliseconds(std::string_view value) {
  const std::string number = Trim(value);
  int64_t ms = 0;
  for (size_t i = 0; i < number.size() && number[i] >= '0' && number[i] <= '9' && ms <= 300000; ++i) {
    ms = ms * 10 + (number[i] - '0');
  }
  if (ms < 1) ms = 5000;
  return static_cast<int>(std::clamp<int64_t>(ms, 1000, 300000));
}

void HandleListenAction(TBrainSession& s, const TActionFields& action) {
  if (!s.Hooks().OnListen) {
    s.SetPendingNote("Listening is not available. Turn Audio on in Settings.");
    return;
  }
  const int ms = ListenMilliseconds(action.value);
  std::string prompt;
  for (const std::string* field : {&action.text, &action.value, &action.target}) {
    if (!Trim(*field).empty()) {
      prompt = *field;
      break;
    }
  }
  const std::string heard = s.Hooks().OnListen(ms, prompt);
  if (Trim(heard).empty()) {
    s.SetPendingNote("listened but heard nothing usable.");
    return;
  }
  s.AddData("WHAT HEARD (" + std::to_string(ms / 1000) + "s):\r\n" + heard, kLifetime);
}
