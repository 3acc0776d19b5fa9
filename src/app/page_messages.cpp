// The messages the page posts: parsing, the two checks before the dispatch,
// the dispatch, and the flows that need no file (sending, the agreement,
// zoom, reasoning, teaching, recipes, reading aloud, editing a message).
#include <string_view>

#include "agent/brain_session.h"
#include "app/agreement.h"
#include "app/main_page.h"
#include "app/main_page_state.h"
#include "app/page_calls.h"
#include "app/settings_apply.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace {

constexpr const char* kModelsLoadingNote = "The AI models are still loading — one moment.";
constexpr const char* kStopFirstNote = "Stop the running task first.";
constexpr const char* kDownloadingNote =
    "The AI models are still downloading — please wait for the download to finish.";
constexpr const char* kAlreadyRunningNote = "The AI model is already running.";
constexpr const char* kSpeakLaterNote = "Read aloud will work once the model has finished loading.";
constexpr const char* kRecipeSavedNote = "Saved. I will use this next time something similar comes up.";
// Parts of the program still to come answer with these.
constexpr const char* kChatsMissingNote = "Chats are not available yet.";
constexpr const char* kDownloadsMissingNote = "Downloads are not available yet.";
constexpr const char* kLocalStartMissingNote = "The local AI model cannot be started from here yet.";
constexpr const char* kRecipeStoreMissingNote = "Keeping what the agent learned is not available yet.";
constexpr const char* kNoSessionNote = "The agent is not ready yet — one moment.";
constexpr const char* kRebuildingNote = "The skills are being indexed again — one moment.";

// NVIDIA's page where a free key for its hosted models is made.
constexpr const char* kNvidiaKeyPage = "https://build.nvidia.com/";

std::string NoModelText() {
  return std::string("Quavel has no AI model on this computer yet. Download it, or connect an online model "
                     "instead — for example NVIDIA, with a free key from ") +
         kNvidiaKeyPage +
         " (an online model sees your screen, so it is not private). Both are in Settings. [[nvidia]] [[settings]]";
}

std::string TeachMessage(const std::string& app) {
  std::string text =
      "A skill is your own note to the agent: what an app is, where things live, and the traps it keeps "
      "falling into. It reads the ones that match the task at hand.\r\n\r\n";
  if (!app.empty()) {
    text += "It will go under \"" + app +
            "\" — the heading for that app. The agent looks a skill up by that name, so it stays as it is.\r\n\r\n";
  } else {
    text += "It goes under a heading named after the app it is about, because the agent looks a skill up by "
            "that name.\r\n\r\n";
  }
  return text + "Write it as short, separate lines — one fact per line.";
}

// The message's "text": spaces, CR and LF trimmed at both ends (a TAB is part
// of some texts, "count TAB filter"). An integer counts as its decimal text.
std::string MessageText(const Json& message) {
  const Json& value = message["text"];
  std::string text;
  if (value.IsString()) {
    text = value.StringRef();
  } else if (value.IsInt()) {
    // An integer message text such as 5 becomes "5", so numeric indexes pass through the same text
    // path.
    text = std::to_string(value.AsInt());
  }
  // Only spaces, CR and LF are trimmed. For example, "  hi \r\n" gives "hi", while a leading TAB
  // stays. A text made only of those characters gives "".
  const size_t first = text.find_first_not_of(" \r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \r\n");
  return text.substr(first, last - first + 1);
}

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  for (const std::string_view t : types) {
    if (type == t) return true;
  }
  return false;
}

// The reasoning values the chat client knows: "", "off", "auto", "low",
// "medium", "high", "deep" and "budget:<n>" (any case).
bool IsReasoningValue(std::string_view value) {
  const std::string lower = AsciiLower(value);
  if (IsOneOf(lower, {"", "off", "auto", "low", "medium", "high", "deep"})) return true;
  constexpr std::string_view kBudget = "budget:";
  // "budget:" is 7 characters, so a value must carry 1 to 7 digits. "budget:4096" passes, while
  // "budget:" and "budget:12345678" fail. The loop below rejects "budget:-1".
  if (!lower.starts_with(kBudget) || lower.size() == kBudget.size() || lower.size() > kBudget.size() + 7) {
    return false;
  }
  for (size_t i = kBudget.size(); i < lower.size(); ++i) {
    if (lower[i] < '0' || lower[i] > '9') return false;
  }
  return true;
}

}  // namespace

// Malformed JSON, a non-object, or a missing or non-string "type" is dropped without a note.
// Messages that arrive while the program closes are dropped too.
void TMainPage::OnWebMessage(const std::string& message) {
  if (state_->closing) return;
  Result<Json> parsed = Json::Parse(message);
  if (!parsed.ok() || !parsed->IsObject()) return;
  const Json* typeValue = parsed->Find("type");
  if (!typeValue || !typeValue->IsString()) return;
  const std::string type = typeValue->StringRef();
  // The text is trimmed once here, so both the checks and every handler see the same value.
  const std::string text = MessageText(*parsed);
  if (RefusedBeforeDispatch(type, text)) return;
  Dispatch(type, text);
}

bool TMainPage::RefusedBeforeDispatch(const std::string& type, const std::string& text) {
  State& s = *state_;
  const bool busy = s.session && s.session->Busy();
  // While models load, only the listed types pass. A non-empty send passes only when a task is
  // already running, where Send adds it to that task, so an empty send (stop) is refused.
  if (s.modelsLoading) {
    // Besides the download controls and a message for the running task: the
    // answer to an open question (it would otherwise wait out its time) and
    // closing the program, which must always be possible.
    const bool passes = IsOneOf(type, {"dlpause", "dlcancel", "closehide", "closeexit"}) ||
                        (type == "send" && !text.empty() && busy) || (type == "askreply" && AskOpen());
    if (!passes) {
      ShowNote(kModelsLoadingNote);
      // A refused send gets SendRefusedCall so the page's send button does not stay waiting.
      if (type == "send") PageCall(SendRefusedCall());
      return true;
    }
  }
  // While a task runs, these types are refused with a note. Other chat types, such as "chats" or
  // "chatren", still pass.
  if (busy && IsOneOf(type, {"new", "chatopen", "chatdel", "chatfile", "restartbrain"})) {
    ShowNote(kStopFirstNote);
    return true;
  }
  return false;
}

void TMainPage::Dispatch(const std::string& type, const std::string& text) {
  State& s = *state_;
  if (type == "send") {
    Send(text);
  } else if (type == "emoji") {
    s.host.Focus();
    s.emojiArmed = 1;
    PageCall(FocusInputCall());
  } else if (type == "attach") {
    Attach();
  } else if (IsOneOf(type, {"new", "chats", "chatopen", "chatren", "chatpin", "chatdel", "chatexport", "chatfile"})) {
    if (s.parts.chatMessage) {
      s.parts.chatMessage(type, text);
    } else {
      ShowNote(kChatsMissingNote);
    }
  } else if (type == "stats") {
    if (s.parts.showStatistics) s.parts.showStatistics();
  } else if (type == "askreply") {
    AnswerAsk(text);
  } else if (type == "skill") {
    // "teach" makes TeachFlow ask before opening the editor. Any other text opens the editor
    // directly.
    s.teach = text == "teach";
    Later([this] { TeachFlow(); });
  } else if (type == "saverecipe") {
    Later([this] { RecipeFlow(); });
  } else if (type == "pause") {
    // Only "1" pauses; any other text resumes.
    if (s.session) s.session->SetPaused(text == "1");
  } else if (type == "reasoning") {
    SetReasoning(text);
  } else if (type == "drag") {
    // Hiding the view lets dragged files land on the window itself.
    s.host.SetVisible(false);
  } else if (type == "setting") {
    s.window.ShowSettings(false);
    s.window.UsageEvent("settings opened");
  } else if (type == "settingnvidia") {
    s.window.ShowSettings(true);
    s.window.UsageEvent("connect nvidia opened");
  } else if (type == "restartbrain") {
    RestartBrain();
  } else if (type == "zoom") {
    Zoom(text);
  } else if (type == "openurl") {
    OpenUrl(text);
  } else if (type == "openfile") {
    OpenFile(text, false);
  } else if (type == "openfolder") {
    OpenFile(text, true);
  } else if (type == "saveas") {
    SaveAs(text);
  } else if (type == "savetext") {
    SaveText(text);
  } else if (type == "agree") {
    Agree();
  } else if (type == "agreementshown") {
    s.window.UsageEvent("agreement shown");
  } else if (type == "editfrom") {
    EditFrom(text);
  } else if (type == "mic") {
    // Without voice typing in this build the button simply returns to rest.
    if (s.parts.micMessage) {
      s.parts.micMessage(text);
    } else {
      PageCall(MicDoneCall(""));
    }
  } else if (IsOneOf(type, {"dlpause", "dlcancel", "dlresume", "dlyes", "dlno", "dlsettings"})) {
    if (s.parts.downloadMessage) {
      s.parts.downloadMessage(type, text);
    } else {
      ShowNote(kDownloadsMissingNote);
    }
  } else if (type == "closehide") {
    s.window.HideToTray();
    s.window.UsageEvent("hidden");
  } else if (type == "closeexit") {
    s.window.CloseForGood();
  } else if (type == "speak") {
    Speak(text);
  }
  // Any other type is not ours: ignored.
}

// --- Sending ---

void TMainPage::Send(const std::string& text) {
  State& s = *state_;
  // This check runs before anything else, so during a download even an empty send (stop) gets the
  // note.
  if (s.window.DownloadRunning()) {
    ShowNote(kDownloadingNote);
    PageCall(SendRefusedCall());
    s.window.UsageEvent("message during download");
    return;
  }
  const bool busy = s.session && s.session->Busy();
  // A missing local model is reported only when idle. A running task still takes messages and stop
  // requests.
  if (!busy && s.window.BrainIsLocal() && s.window.LocalBrainMissing()) {
    // Shown by the page side itself: the session drops errors while its last
    // task's stop flag is still set.
    PageCall(AddMessageCall("error", NoModelText()));
    PageCall(SendRefusedCall());
    s.window.UsageEvent("message without a model");
    return;
  }
  if (busy) {
    if (text.empty()) {
      // Stopped is read before Stop, so repeated stop clicks report "Stopping…" only once.
      const bool alreadyStopping = s.session->Stopped();
      s.session->Stop();
      if (!alreadyStopping) s.session->Report("note", "Stopping…");
    } else {
      s.session->AddUserMessage(text);
    }
    return;
  }
  // An empty send with no task running does nothing.
  if (text.empty()) return;
  if (s.parts.knowledgeRebuilding && s.parts.knowledgeRebuilding()) {
    ShowNote(kRebuildingNote);
    PageCall(SendRefusedCall());
    return;
  }
  if (!s.session) {
    ShowNote(kNoSessionNote);
    PageCall(SendRefusedCall());
    return;
  }
  if (!AgreementValid()) {
    PageCall(AgreementNeededCall());
    return;
  }
  if (!s.firstMessageSent) {
    s.firstMessageSent = true;
    s.window.UsageEvent("first message");
  }
  if (s.parts.recordHardwareFacts) s.parts.recordHardwareFacts();
  const bool hide = SessionOptionsFromSettings(s.settings.Document()).windowHide;
  // Capture exclusion is switched on before Start and recorded in captureExcluded, so it can be
  // undone if the task does not start.
  if (hide) {
    s.window.SetCaptureExcluded(true);
    s.captureExcluded = true;
  }
  s.session->Start(text);
  // Busy after Start is the only sign that the task actually started.
  if (!s.session->Busy()) {
    // The task did not start (the session said why): the page may send again.
    PageCall(SendRefusedCall());
    if (hide) {
      s.window.SetCaptureExcluded(false);
      s.captureExcluded = false;
    }
    return;
  }
  // slowNoticeShown limits the slow-model notice to the first task that starts.
  if (!s.slowNoticeShown && s.parts.slowBrainNotice) {
    s.slowNoticeShown = true;
    s.parts.slowBrainNotice();
  }
}

// --- Small flows ---

void TMainPage::SetReasoning(const std::string& text) {
  State& s = *state_;
  // Validation keeps unknown values out of both the session and the saved settings.
  if (!IsReasoningValue(text)) {
    LogWarning("The page asked for an unknown reasoning value: " + text);
    return;
  }
  if (s.session) s.session->SetReasoning(text);
  if (Status saved = s.settings.Set("brain.reasoning", Json(text)); !saved) {
    LogWarning("The reasoning choice could not be saved: " + saved.error());
  }
}

void TMainPage::Zoom(const std::string& text) {
  State& s = *state_;
  // For example, starting at 1.0, "zoomin" gives 1.1 and then 1.21, "zoomout" divides by 1.1, and
  // "zoom0" resets to 1.0. Unknown text keeps the factor, but it is still clamped and saved.
  double factor = s.host.ZoomFactor();
  if (text == "zoom0") {
    factor = 1.0;
  } else if (text == "zoomin") {
    factor *= 1.1;
  } else if (text == "zoomout") {
    factor /= 1.1;
  }
  s.host.SetZoomFactor(ClampZoom(factor));
  // The host's factor is read back after clamping, so the stored zoom matches what the view
  // applies.
  if (Status saved = s.settings.Set("chatZoom", Json(s.host.ZoomFactor())); !saved) {
    LogWarning("The page zoom could not be saved: " + saved.error());
  }
}

void TMainPage::Agree() {
  State& s = *state_;
  RecordAgreement(s.settings.Document(), s.agentFolder, s.clock->LocalNow(), kAgentVersion);
  // A failed save is only logged. The page still receives AgreedCall below.
  if (Status saved = s.settings.Save(); !saved) LogWarning("The agreement could not be saved: " + saved.error());
  s.window.UsageEvent("agreed");
  if (s.parts.startOfUseStatistics) s.parts.startOfUseStatistics();
  PageCall(AgreedCall());
}

void TMainPage::RestartBrain() {
  State& s = *state_;
  // Nothing restarts when the brain is not local or its server already runs; both cases show the
  // same note.
  if (!s.window.BrainIsLocal() || (s.parts.brainServerRunning && s.parts.brainServerRunning())) {
    ShowNote(kAlreadyRunningNote);
    return;
  }
  if (!s.parts.restartLocalModels) {
    ShowNote(kLocalStartMissingNote);
    return;
  }
  s.parts.restartLocalModels();
}

void TMainPage::Speak(const std::string& text) {
  State& s = *state_;
  // An empty text stops reading right away, without going through Later.
  if (text.empty()) {
    if (s.parts.speak) s.parts.speak("");
    s.speaking = false;
    return;
  }
  Later([this, text] {
    State& st = *state_;
    if (!st.modelsReady) {
      // speakNoteShown limits the note to once. SpeakDoneCall is still sent every time, so the
      // page leaves its reading state.
      if (!st.speakNoteShown) {
        st.speakNoteShown = true;
        ShowNote(kSpeakLaterNote);
      }
      PageCall(SpeakDoneCall());
      return;
    }
    if (!st.parts.speak) {
      PageCall(SpeakDoneCall());
      return;
    }
    // speak reports whether reading began. A false result ends the page's reading state at once.
    st.speaking = st.parts.speak(text);
    if (!st.speaking) PageCall(SpeakDoneCall());
  });
}

void TMainPage::EditFrom(const std::string& text) {
  State& s = *state_;
  // Text that is not a number, or a negative one, gives an index below 0 and is ignored.
  const int index = ParsePageInt(text, -1);
  if (index < 0 || !s.session) return;
  if (s.session->Busy()) {
    ShowNote(kStopFirstNote);
    return;
  }
  if (Status dropped = s.session->DropFromUserMessage(index); !dropped) {
    LogWarning("The conversation was not cut: " + dropped.error());
    return;
  }
  // History is saved only after a successful cut, so a failed cut leaves the saved conversation
  // unchanged.
  s.session->SaveHistory();
}

void TMainPage::TeachFlow() {
  State& s = *state_;
  // The application in front belongs to the task thread while a task runs.
  const std::string app = s.session && !s.session->Busy() ? s.session->appName : std::string();
  if (s.teach) {
    const TConfirmAnswer answer = Ask("Teach the agent", TeachMessage(app), "Open the editor", "Not now", "");
    if (!answer.yes) return;
  }
  s.window.ShowSkillEditor(app);
}

void TMainPage::RecipeFlow() {
  State& s = *state_;
  if (!s.session || s.session->Busy()) return;
  const TTaskRecipe& recipe = s.session->recipe;
  // A recipe is offered only when it is marked offerable, has a non-blank goal and has at least
  // one lesson.
  if (!recipe.offerable || Trim(recipe.goal).empty() || recipe.lessons.empty()) return;
  if (!s.parts.saveRecipe) {
    ShowNote(kRecipeStoreMissingNote);
    return;
  }
  const std::string message = recipe.text + "\r\n\r\n" + "It will be used when a similar task comes up later." +
                              " Only worth keeping when it is actually true.";
  const TConfirmAnswer answer = Ask("Keep what the agent learned?", message, "Keep it", "Not now", "");
  // The session is checked again after the answer, because a task may have started or the session
  // may be gone while the question was open.
  if (!answer.yes || !s.session || s.session->Busy()) return;
  // A failed save returns without a note, and the page gets no RecipeSavedCall.
  if (!s.parts.saveRecipe(*s.session)) return;
  PageCall(RecipeSavedCall());
  ShowNote(kRecipeSavedNote);
}
