/*
 * Builds the script text of each call the native side runs in the chat page: text arguments go
 * through PageString, Json values go in as dumped, and Cat joins the pieces into function(args);
 * statements. A few builders emit fixed statements instead or guard page functions that may be
 * absent.
 */
#include "app/page_calls.h"

#include <initializer_list>

#include "base/text.h"

std::string PageString(std::string_view text) {
  // Line ends become one "\n" each (the page splits on it); quoting is then
  // the JSON encoder's alone, so no text can end the string early or run as script.
  std::string lines;
  // Each rewrite keeps or shrinks the length, so the input size is enough room before quoting.
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // A CR directly followed by LF is consumed as one break, so a Windows line end yields a
      // single line break, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines += '\n';
    } else if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // U+2028 and U+2029 end a line inside a script string in older engines.
      lines += '\n';
      // Skips the two continuation bytes; with the loop's own increment the whole three-byte
      // character is consumed.
      i += 2;
    } else {
      lines += c;
    }
  }
  // Dumping a string value yields the quoted, escaped literal that becomes the script argument.
  return Json(std::move(lines)).Dump();
}

std::string BoolArg(bool value) { return value ? "true" : "false"; }

namespace {

// Pieces appended one by one: g++ 12 at -O3 warns falsely (-Wrestrict) on
// "literal" + std::string.
std::string Cat(std::initializer_list<std::string_view> pieces) {
  // Sizes the result first so the joins allocate once.
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

std::string Call(std::string_view function, std::string_view args) { return Cat({function, "(", args, ");"}); }

// Turns backslashes into forward slashes; no other character changes.
std::string SlashPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

// For "Saving" the page gets setPhase("Saving...");
std::string SetPhaseCall(std::string_view phase) { return Call("setPhase", PageString(Cat({phase, "..."}))); }

std::string AddMessageCall(std::string_view kind, std::string_view shown, std::string_view untranslated) {
  // The third argument is left out entirely when empty, so the page sees two arguments rather than
  // an empty string.
  if (untranslated.empty()) return Call("addMessage", Cat({PageString(kind), ",", PageString(shown)}));
  return Call("addMessage", Cat({PageString(kind), ",", PageString(shown), ",", PageString(untranslated)}));
}

std::string NoteCall(std::string_view text) { return Call("addMessage", Cat({"\"message\",", PageString(text)})); }

// The slash conversion happens before quoting, so the path carries no backslashes to escape.
std::string MediaCall(std::string_view path) {
  return Call("addMessage", Cat({"\"media\",", PageString(SlashPath(path))}));
}

std::string SendRefusedCall() { return "setSendBusy(false);"; }

std::string TaskRunningCall(bool paused) { return Call("setSendBusy", Cat({"true, ", BoolArg(paused)})); }

// The focus statement follows the call in the same text, so the input box gets focus right after
// the busy state clears.
std::string TaskEndedCall(bool canSave, bool failed, bool continues, bool open) {
  return Cat({Call("setSendBusy", Cat({"false, ", BoolArg(canSave), ", ", BoolArg(failed), ", ", BoolArg(continues),
                                       ", ", BoolArg(open)})),
              " ", FocusInputCall()});
}

std::string AgreementNeededCall() {
  // The agreement function is called only when the page defines it; otherwise only the busy state
  // is dropped.
  return "setSendBusy(false); if (window.showFirstRunAgreement) showFirstRunAgreement();";
}

std::string FocusInputCall() { return "textInput.focus();"; }

std::string AgreedCall() { return "window.__agreed=true;"; }

std::string ReasonSelectAfterLoadCall(std::string_view reasoning) {
  // "  High " becomes "high"; blank text becomes "off".
  std::string value = AsciiLower(Trim(reasoning));
  if (value.empty()) value = "off";
  // The element lookup is guarded, so the call does nothing if the page has no selector.
  return Cat({"var ts=document.getElementById(\"reasonSelect\"); if(ts){ts.value=", PageString(value), ";}"});
}

std::string ReasonSelectValueCall(std::string_view value) {
  return Cat({"V(\"reasonSelect\").value = ", PageString(value), ";"});
}

std::string ThinkVisibleCall(bool visible) { return Call("setThinkVisible", BoolArg(visible)); }

std::string AddFileCall(std::string_view path) { return Call("addFile", PageString(path)); }

// The messages go in as dumped JSON, not through PageString, so arrays and objects reach the page
// as values.
std::string LoadChatCall(const Json& messages) { return Call("loadChat", messages.Dump()); }

std::string LoadEmptyChatCall() { return "loadChat(\"\");"; }

std::string ShowStatsCall(const Json& view) { return Call("showStats", view.Dump()); }

std::string ShowChatsCall(const Json& rows, std::string_view currentChat) {
  return Call("showChats", Cat({rows.Dump(), ", ", PageString(currentChat)}));
}

std::string SetWelcomeCall(std::string_view text) { return Call("setWelcome", PageString(text)); }

std::string ShowModelLoadingCall(bool on, std::string_view label) {
  return on ? Call("showModelLoading", Cat({"true,", PageString(label)})) : "showModelLoading(false);";
}

std::string ShowModelResumeCall(bool on, std::string_view reason) {
  return on ? Call("showModelResume", Cat({"true,", PageString(reason)})) : "showModelResume(false);";
}

std::string SetModelListCall(std::string_view tableJson, int64_t count) {
  // tableJson is already JSON text but travels quoted as a string, so the page receives text to
  // parse, unlike the Json arguments elsewhere.
  return Call("setModelList", Cat({PageString(tableJson), ",", std::to_string(count)}));
}

std::string ShowMachineReportCall(const Json& first, const Json& second) {
  return Call("showMachineReport", Cat({first.Dump(), ",", second.Dump()}));
}

std::string ShowMicCall(bool on) { return Call("showMic", BoolArg(on)); }

std::string SetBarReadyCall() { return "setBarReady(true);"; }

std::string MicLevelCall(int level) { return Call("micLevel", std::to_string(level)); }

std::string MicDoneCall(std::string_view transcript) { return Call("micDone", PageString(transcript)); }

std::string SpeakDoneCall() { return "speakDone();"; }

std::string SpeechEndedCall() { return "window.speakDone && window.speakDone();"; }

std::string ShowAskCall(std::string_view title, std::string_view message, std::string_view yes,
                        std::string_view no, std::string_view all) {
  return Call("showAsk", Cat({PageString(title), ",", PageString(message), ",", PageString(yes), ",", PageString(no),
                              ",", PageString(all)}));
}

std::string HideAskCall() {
  return "var o=document.getElementById(\"askOverlay\"); if(o) o.classList.remove(\"show\");";
}

// Clears the page's save flag and redraws the suggestions only when that renderer exists.
std::string RecipeSavedCall() { return "window.__canSave=false; if (window.renderSuggest) renderSuggest();"; }

std::string ShowCloseDialogCall(bool downloadRunning) { return Call("showCloseDialog", BoolArg(downloadRunning)); }

std::string ShowUpdateCall(std::string_view version, std::string_view notes, std::string_view address) {
  return Call("showUpdate", Cat({PageString(version), ",", PageString(notes), ",", PageString(address)}));
}
