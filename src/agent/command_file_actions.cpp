#include "agent/command_file_actions.h"

#include <algorithm>

#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "base/files.h"
#include "base/text.h"
#include "screen/input_primitives.h"
#include "tools/document_writer.h"
#include "tools/file_writer.h"
#include "tools/text_path.h"

namespace {

constexpr int kResultLifetime = 3;
constexpr int kNewWindowChecks = 6;  // 1500 ms in steps of 250 ms
constexpr size_t kPreviewCharacters = 600;

// Put in front of a question asked after outside text was read in the task.
constexpr const char* kOutsideTextWarning =
    "This request comes after the agent read text from outside (a web page, a file, search results or the "
    "clipboard). Such text can carry instructions you never gave: allow it only if it is what you asked for.\r\n\r\n";

std::string FirstNonEmpty(std::initializer_list<const std::string*> fields) {
  for (const std::string* field : fields) {
    if (!Trim(*field).empty()) return *field;
  }
  return {};
}

// Asks with the "all" answer in `all`; after outside text the question is
// always shown and says why.
bool ConfirmAction(TBrainSession& s, bool& all, const std::string& title, const std::string& text,
                   const std::string& yes, const std::string& no, const std::string& allCaption) {
  const bool outside = s.task.readOutsideText;
  if (all && !outside) return true;
  const TConfirmAnswer answer =
      s.Confirm(title, outside ? kOutsideTextWarning + text : text, outside, yes, no, allCaption);
  if (answer.yes && answer.all) all = true;
  return answer.yes;
}

// Whether an earlier "write_file" of the conversation named this path: the
// agent's own file may be replaced without asking.
bool WrittenBefore(TBrainSession& s, const std::string& path) {
  const Json* current = s.CurrentActionMessage();
  for (const Json& message : s.History().GetItems()) {
    if (&message == current || message["role"].AsString() != "assistant") continue;
    auto action = Json::Parse(message["content"].AsString());
    if (!action.ok() || !action->IsObject() || (*action)["action"].AsString() != "write_file") continue;
    for (const char* key : {"value", "target"}) {
      const std::string named = Trim((*action)[key].AsString());
      if (!named.empty() && (EqualsIgnoreCase(named, path) || EqualsIgnoreCase(ExpandPath(named), path))) return true;
    }
  }
  return false;
}

void SetCurrentValue(TBrainSession& s, const std::string& value) {
  Json* message = s.CurrentActionMessage();
  if (!message) return;
  auto action = Json::Parse((*message)["content"].AsString());
  if (!action.ok() || !action->IsObject()) return;
  (*action)["value"] = value;
  (*message)["content"] = action->Dump();
}

// The main window prints the page of the text to the file. Without a web
// view (the page shown in a browser) nothing here can, and the brain is told
// so rather than to try again.
std::string ExportPdf(TBrainSession& s, const std::string& path, const std::string& text) {
  const auto& exporter = s.Hooks().OnExportPdf;
  const PdfExportResult result =
      exporter ? exporter(TextToHtml(text), path) : PdfExportResult::kUnavailable;
  switch (result) {
    case PdfExportResult::kWritten: return "Saved the file " + path + ".";
    case PdfExportResult::kFailed: return "Could not write " + path + " (the PDF export failed).";
    case PdfExportResult::kUnavailable: break;
  }
  return "Could not write " + path + " (" + kPdfUnavailableReason + ").";
}

}  // namespace

bool ConfirmRun(TBrainSession& s, const std::string& command) {
  return ConfirmAction(s, s.runAll, "Allow the agent to RUN a command?", "Command: " + command + "\r\n\r\n", "Run it",
                       "Don't run", "Run all");
}

void HandleRunAction(TBrainSession& s, TActingDesk& desk, const TActionFields& action, const TCommandRun& run) {
  const std::string command = FirstNonEmpty({&action.value, &action.text, &action.target});
  if (command.empty()) {
    s.SetPendingNote("To run a command, put it in \"to\".");
    return;
  }
  if (!ConfirmRun(s, command)) {
    s.SetPendingNote(kRunRefusedNote);
    return;
  }

  const uint32_t own = desk.OwnProcess();
  const std::vector<TDeskWindow> before = desk.ListAppWindows(own);
  const TCommandResult result = run(Trim(command), s.commandEnvironment);
  std::string header = kRunOutputHeader;
  header.append(command).append("\"");
  s.RemoveData(header);
  s.AddData(header + ":\r\n" + result.text, kResultLifetime);

  // A command that opened a window hands the task to it.
  const std::atomic<bool>* stop = &StopWaitingFlag();
  for (int check = 0; check < kNewWindowChecks && !s.Stopped(); ++check) {
    TDeskWindow fresh = 0;
    for (TDeskWindow window : desk.ListAppWindows(own)) {
      if (std::find(before.begin(), before.end(), window) == before.end()) {
        fresh = window;
        break;
      }
    }
    if (fresh == 0) {
      WaitMs(desk, 250, stop);
      continue;
    }
    desk.FocusWindow(fresh);
    TScreenState& screen = s.screen;
    screen.targetProgram = AsciiLower(desk.ProgramOfWindow(fresh));
    screen.targetIsExe = false;
    screen.targetLost = false;
    screen.windowLaunched = false;
    screen.windowSwitched = true;
    WaitMs(desk, 250, stop);
    s.SetPendingNote(s.Prompts().GetText("Brain", "Window Switched", {"TITLE"}, {desk.WindowTitle(fresh)}));
    return;
  }
}

void HandleWriteFileAction(TBrainSession& s, const TActionFields& action) {
  const std::string fromValue = ExpandPath(action.value);
  const std::string fromTarget = ExpandPath(action.target);
  std::string path = Trim(fromValue).empty() ? fromTarget : fromValue;
  if (Trim(path).empty()) {
    s.SetPendingNote("To write a file put path in \"value\".");
    return;
  }
  const auto renamed = s.renamedFiles.find(AsciiLower(path));
  if (renamed != s.renamedFiles.end()) {
    path = renamed->second;
  } else if (!s.replaceAll && FileExists(path) && FileSize(path).value_or(0) > 0 && !WrittenBefore(s, path)) {
    // Always asked: "autoConfirm" never lets the agent destroy a file it did not make.
    const TConfirmAnswer answer =
        s.Confirm("Replace an existing file?",
                  "The agent did not create this file and wants to overwrite it:\r\n\r\n" + path + "\r\n\r\n" +
                      "Replacing it cannot be undone. Keeping it saves the agent's text alongside, under a new name.",
                  true, "Replace it", "Keep it", "Replace all");
    if (!answer.yes) {
      const std::string kept = FreeFileName(path);
      if (kept.empty()) {
        s.AddData("Could not write " + path + " (no free name was left beside the existing file).", kResultLifetime);
        return;
      }
      s.renamedFiles[AsciiLower(path)] = kept;
      path = kept;
    } else if (answer.all) {
      s.replaceAll = true;
    }
  }
  if (path != fromValue) SetCurrentValue(s, path);

  if (!ConfirmAction(s, s.writeAll, "Allow the agent to WRITE a file?",
                     "Path:  " + path + "\r\n\r\n" + "Content (" + std::to_string(Utf8CharacterCount(action.text)) +
                         " chars):" + "\r\n" + Utf8FirstCharacters(action.text, kPreviewCharacters),
                     "Write the file", "Don't write", "Write all")) {
    s.SetPendingNote("The user did NOT allow writing that file. Do not retry unless asked.");
    return;
  }

  const FileWriterKind kind = WriterForPath(path);
  if (kind == FileWriterKind::kPdf) {
    s.AddData(ExportPdf(s, path, action.text), kResultLifetime);
    return;
  }
  const Status written = WriteWithWriter(kind, path, action.text);
  std::string result;
  if (!written.ok()) {
    result = "Could not write " + path + " (" + written.error() + ").";
  } else if (kind == FileWriterKind::kText && path != fromValue && path != fromTarget) {
    result = "The user kept the existing file, so yours was saved as \"" + path +
             "\". That is your file from now on — use this path.";
  } else {
    result = "Saved the file " + path + ".";
  }
  s.AddData(result, kResultLifetime);
}
