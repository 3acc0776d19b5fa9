// The hooks the main window installs on the brain session. Each runs on the
// main thread (the session hands the call over and waits); any may be empty.
#pragma once

#include <functional>
#include <string>

// How a ".pdf" export ended. Unavailable: nothing here can render a PDF (no
// embedded web view: the page is shown in a browser, or the runtime is
// missing), so asking again cannot help.
enum class PdfExportResult { kWritten, kFailed, kUnavailable };

// A confirmation's answer; `all` means "yes to every later case".
struct TConfirmAnswer {
  bool yes = false;
  bool all = false;
};

struct TSessionHooks {
  // Every message, phase and progress line for the page. `untranslated` is
  // empty unless it differs from the shown text.
  std::function<void(const std::string& kind, const std::string& shown, const std::string& untranslated)> OnReport;
  std::function<TConfirmAnswer(const std::string& title, const std::string& text, const std::string& yes,
                               const std::string& no, const std::string& all)>
      OnConfirm;
  // The plain Yes/No box used when OnConfirm is missing; without it the answer is no.
  std::function<bool(const std::string& title, const std::string& text)> AskYesNo;
  // The end of a task, with its result ("done", "stopped", "error", "stuck", "limit").
  std::function<void(const std::string& result)> OnTaskFinished;
  // "listen": milliseconds and a prompt -> the transcript.
  std::function<std::string(int ms, const std::string& prompt)> OnListen;
  // An audio file given to "load" -> its text.
  std::function<std::string(const std::string& path, const std::string& question)> OnTranscribeFile;
  // "generate": kind/size, description, reference pictures, reference audio -> path, or the error.
  std::function<bool(const std::string& value, const std::string& description, const std::string& referenceImages,
                     const std::string& referenceAudio, std::string& path, std::string& error)>
      OnGenerate;
  std::function<bool(const std::string& value)> OnVideoNeedsPicture;
  // Detection changed the user's language (a language name in English).
  std::function<void(const std::string& language)> OnUserLanguage;
  // "write_file" to a ".pdf": HTML and the path -> how it ended. Runs on the task thread.
  std::function<PdfExportResult(const std::string& html, const std::string& path)> OnExportPdf;
};
