// TMainPage: its state, the page's load, the session's events, notes and
// questions. The page's messages are in page_messages.cpp, the file flows in
// page_files.cpp.
#include "app/main_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "agent/brain_session.h"
#include "app/agreement.h"
#include "app/main_page_state.h"
#include "app/page_calls.h"
#include "app/settings_apply.h"
#include "app/settings_store.h"
#include "app/welcome_text.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/text.h"

namespace {

constexpr double kZoomMin = 0.5;
constexpr double kZoomMax = 3.0;
constexpr int kAskStepMs = 10;
constexpr size_t kServerLogTail = 2500;

// Compares after AsciiLower on both sides, so only ASCII letters match regardless of case; other
// bytes must match exactly.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  return AsciiLower(text).find(AsciiLower(part)) != std::string::npos;
}

// The last `bytes` bytes of a text, starting at a whole character.
std::string Tail(const std::string& text, size_t bytes) {
  // A text no longer than `bytes` comes back whole.
  if (text.size() <= bytes) return text;
  // The cut may land inside a UTF-8 sequence: continuation bytes (10xxxxxx) are skipped, so the
  // result can be a few bytes shorter than `bytes`. Example: 2502 bytes with `bytes` 2500 start at
  // offset 2, or at 3 when byte 2 is a continuation byte.
  size_t start = text.size() - bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace

double ClampZoom(double factor) {
  // NaN, infinity, zero and negative factors give the neutral 1.0; otherwise the factor is held to
  // 0.5–3.0, e.g. 5.0 gives 3.0 and 0.2 gives 0.5.
  if (!std::isfinite(factor) || factor <= 0) return 1.0;
  return std::clamp(factor, kZoomMin, kZoomMax);
}

// Accepts an optional leading '-' and then 1 to 9 ASCII digits; anything else gives `fallback`.
// Examples: "-12" gives -12, while "", "-", "+5", "1x" and "1234567890" all give the fallback.
int ParsePageInt(std::string_view text, int fallback) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  // Up to nine digits always fit an int.
  if (digits.empty() || digits.size() > 9) return fallback;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// State is owned through a raw pointer that the destructor deletes, which is why copying is
// deleted in the class.
TMainPage::TMainPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window, std::string agentFolder)
    : state_(new State(host, settings, window, std::move(agentFolder))) {
  state_->clock = SystemSessionClock();
}

TMainPage::~TMainPage() { delete state_; }

void TMainPage::SetSession(TBrainSession* session) { state_->session = session; }

void TMainPage::SetParts(TMainPageParts parts) { state_->parts = std::move(parts); }

void TMainPage::SetClock(std::shared_ptr<TSessionClock> clock) {
  // A null clock means the system clock again, so state_->clock is never null after construction.
  state_->clock = clock ? std::move(clock) : SystemSessionClock();
}

TSessionHooks TMainPage::SessionHooks() {
  TSessionHooks hooks;
  // Every hook captures `this`, so each one relies on the page side outliving the session that
  // holds it.
  hooks.OnReport = [this](const std::string& kind, const std::string& shown, const std::string& untranslated) {
    OnReport(kind, shown, untranslated);
  };
  hooks.OnTaskFinished = [this](const std::string& result) { OnTaskFinished(result); };
  hooks.OnConfirm = [this](const std::string& title, const std::string& text, const std::string& yes,
                           const std::string& no, const std::string& all) { return Ask(title, text, yes, no, all); };
  // Goes straight to the native box, without the page's question and its wait loop.
  hooks.AskYesNo = [this](const std::string& title, const std::string& text) {
    return state_->window.YesNoBox(title, text);
  };
  hooks.OnUserLanguage = [this](const std::string& language) { OnUserLanguage(language); };
  // Called on the task thread: the parts are read when the call comes, so a
  // PDF exporter set after the session was made is used too.
  hooks.OnExportPdf = [this](const std::string& html, const std::string& path) {
    // The parts are read at call time, not copied when the hooks are made.
    const auto& exporter = state_->parts.exportPdf;
    if (!exporter) {
      LogWarning("No PDF could be made for " + path + ": the PDF export is not available");
      return PdfExportResult::kUnavailable;
    }
    return exporter(html, path);
  };
  return hooks;
}

TPageHostEvents TMainPage::HostEvents() {
  TPageHostEvents events;
  events.onPageLoaded = [this] { OnPageLoaded(); };
  events.onMessage = [this](const std::string& message) { OnWebMessage(message); };
  events.onGotFocus = [this] { OnGotFocus(); };
  events.onZoomChanged = [this](double factor) { OnZoomChanged(factor); };
  return events;
}

bool TMainPage::RunScript(const std::string& call) { return state_->host.RunScript(call); }

// When the page is not ready this returns false without touching the host; ShowNote relies on that
// false to queue its note.
bool TMainPage::PageCall(const std::string& call) { return state_->pageReady && state_->host.RunScript(call); }

void TMainPage::Later(std::function<void()> work) {
  // The weak pointer expires once the page side is gone, so work posted earlier is dropped and
  // never reaches freed state.
  std::weak_ptr<bool> alive = state_->alive;
  std::function<void()> run = [alive, work = std::move(work)] {
    if (!alive.expired()) work();
  };
  // Without a main-thread hand-over (nothing pumps one) the work runs now.
  if (Status posted = PostToMainThread(run); !posted) run();
}

// --- Notes ---

void TMainPage::ShowNote(const std::string& text) {
  State& s = *state_;
  if (text.empty()) return;
  const int64_t now = s.clock->NowMs();
  // The same text within kNoteRepeatMs is dropped. Example: a note at 1000 ms comes back at 4000
  // ms (dropped) and at 6500 ms (shown). A note that is queued still counts as shown for this
  // check.
  if (text == s.lastNote && now - s.lastNoteTime < kNoteRepeatMs) return;
  s.lastNote = text;
  s.lastNoteTime = now;
  // A note the page could not take (no page attached right now) waits for the next load.
  if (!PageCall(NoteCall(text))) s.pendingNotes.push_back(text);
}

// --- Questions ---

TConfirmAnswer TMainPage::Ask(const std::string& title, const std::string& message, const std::string& yes,
                              const std::string& no, const std::string& all) {
  State& s = *state_;
  auto question = std::make_shared<TPageQuestion>(TPageQuestion{title, message, yes, no, all});
  // With no ready page, or a failed page call, the native Yes/No box answers; it can never report
  // the "all" choice.
  if (!s.pageReady || !s.host.RunScript(ShowAskCall(title, message, yes, no, all))) {
    const bool answer = s.window.YesNoBox(title, message + "\r\n\r\n[" + yes + " / " + no + "]");
    return {answer, false};
  }
  // Questions form a stack: the newest is last and is the one the page shows.
  s.questions.push_back(question);
  // Copies: the window may go away while its messages are processed here.
  const std::weak_ptr<bool> alive = s.alive;
  const std::shared_ptr<TSessionClock> clock = s.clock;
  TMainWindowServices& window = s.window;
  const int64_t started = clock->NowMs();
  // The wait ends on an answer (AnswerAsk or CancelAsk clears `open`), after kAskTimeoutMs (300000
  // ms), or when the window is terminating; messages keep flowing meanwhile.
  while (question->open && clock->NowMs() - started < kAskTimeoutMs && !window.Terminating()) {
    window.PumpMessages();
    // The page side was destroyed during the pump: `s` now refers to freed state, so the answer
    // comes from the question held by the shared pointer and nothing else is touched.
    if (alive.expired()) return {question->answer, question->code == 2};
    if (!question->open) break;
    clock->SleepMs(kAskStepMs);
  }
  // Also true when termination, not the clock, ended the wait.
  const bool timedOut = question->open;
  question->open = false;
  std::erase(s.questions, question);
  // An older question still open is shown again; otherwise only a question that went unanswered is
  // hidden.
  if (s.pageReady) {
    if (!s.questions.empty()) {
      // An older question still waits: it goes back on the page.
      const TPageQuestion& older = *s.questions.back();
      s.host.RunScript(ShowAskCall(older.title, older.message, older.yes, older.no, older.all));
    } else if (timedOut) {
      s.host.RunScript(HideAskCall());
    }
  }
  // Code 2 is the "all" choice. Examples: "2" gives yes plus all, "1" gives yes, while "0", "-1"
  // and "abc" give no.
  return {question->answer, question->code == 2};
}

void TMainPage::AnswerAsk(const std::string& text) {
  // The newest open question is the one on the page.
  for (auto it = state_->questions.rbegin(); it != state_->questions.rend(); ++it) {
    TPageQuestion& question = **it;
    if (!question.open) continue;
    question.code = ParsePageInt(text, 0);
    question.answer = question.code > 0;
    question.open = false;
    return;
  }
}

void TMainPage::StopTakingMessages() { state_->closing = true; }

void TMainPage::CancelAsk() {
  // Each waiting Ask loop sees `open` false and returns no.
  for (const auto& question : state_->questions) {
    question->open = false;
    question->answer = false;
    question->code = 0;
  }
}

bool TMainPage::AskOpen() const {
  for (const auto& question : state_->questions) {
    if (question->open) return true;
  }
  return false;
}

// --- The page's load ---

void TMainPage::OnPageLoaded() {
  State& s = *state_;
  // 1. The settings as the file holds them now.
  s.settings.Load();
  for (const std::string& note : s.settings.TakeNotes()) ShowNote(note);
  // 2. Focus.
  s.host.Focus();
  s.host.RunScript(FocusInputCall());
  // 3. The agreement.
  if (AgreementValid()) s.host.RunScript(AgreedCall());
  // 4. The reasoning selector.
  if (s.session) s.host.RunScript(ReasonSelectAfterLoadCall(s.session->Reasoning()));
  // 5. The chat named by the settings.
  if (s.parts.openStartChat) {
    std::string chat = s.settings.Document()["chat"].AsString();
    // An empty or absent setting asks the chats part for "last".
    if (chat.empty()) chat = "last";
    s.parts.openStartChat(chat);
  }
  // 6. The welcome text in an empty chat.
  if (!s.session || (!s.session->Busy() && s.session->History().empty())) ShowWelcome();
  // 7. Ready.
  s.pageReady = true;
  s.window.CloseSplash();
  // Asked again after startModels in step 11, since starting the models can change the answer.
  if (s.parts.thinkVisible) PageCall(ThinkVisibleCall(s.parts.thinkVisible()));
  // A page loaded again under a running task (a reload, a browser tab opened
  // anew) shows it running, with its question, rather than an idle page.
  ShowRunningTask();
  // 8. Notes that came before the page, in order.
  std::vector<std::string> notes;
  // Notes are swapped out first; at the first one the page refuses, that note and all after it go
  // back in order. Example: of three notes, if the second fails, the second and third wait for the
  // next load.
  notes.swap(s.pendingNotes);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (!s.host.RunScript(NoteCall(notes[i]))) {
      s.pendingNotes.assign(notes.begin() + static_cast<std::ptrdiff_t>(i), notes.end());
      break;
    }
  }
  // 9. A newer version.
  ShowUpdateIfDue();
  // 10. The update check, once per run.
  if (!s.updateCheckStarted && s.parts.startUpdateCheck) {
    s.updateCheckStarted = true;
    s.parts.startUpdateCheck();
  }
  // 11. The models.
  if (s.parts.startModels) {
    s.parts.startModels();
    if (s.parts.thinkVisible) PageCall(ThinkVisibleCall(s.parts.thinkVisible()));
  }
}

void TMainPage::ShowRunningTask() {
  State& s = *state_;
  // Only while a task runs; it shows the newest open question and marks the chat as behind the
  // page.
  if (!s.session || !s.session->Busy()) return;
  PageCall(TaskRunningCall(s.session->Paused()));
  if (!s.phase.empty()) PageCall(SetPhaseCall(s.phase));
  for (auto it = s.questions.rbegin(); it != s.questions.rend(); ++it) {
    const TPageQuestion& question = **it;
    if (!question.open) continue;
    PageCall(ShowAskCall(question.title, question.message, question.yes, question.no, question.all));
    break;
  }
  s.chatBehindPage = true;
}

void TMainPage::ShowWelcome() {
  State& s = *state_;
  // An empty text leaves the previous pending welcome and the page as they were.
  const std::string text = LoadWelcomeText(s.agentFolder);
  if (text.empty()) return;
  s.pendingWelcome = text;
  s.host.RunScript(SetWelcomeCall(text));
}

std::string TMainPage::PendingWelcome() const { return state_->pendingWelcome; }

void TMainPage::ClearPendingWelcome() { state_->pendingWelcome.clear(); }

void TMainPage::ShowTranslatedWelcome(const std::string& sent, const std::string& translated) {
  const std::string result = Trim(translated);
  // Nothing is shown when the trimmed translation is empty or equals the trimmed sent text.
  if (result.empty() || result == Trim(sent) || state_->window.Terminating()) return;
  PageCall(SetWelcomeCall(translated));
}

void TMainPage::SetModelsReady(bool ready) {
  state_->modelsReady = ready;
  ShowUpdateIfDue();
}

void TMainPage::OfferUpdate(const std::string& version, const std::string& notes, const std::string& address) {
  auto& update = state_->update;
  update.version = version;
  update.notes = notes;
  update.address = address;
  update.pending = true;
  ShowUpdateIfDue();
}

void TMainPage::ShowUpdateIfDue() {
  State& s = *state_;
  // All three conditions are needed, so SetModelsReady, OfferUpdate and the page's load each
  // retry; a refused page call leaves it pending.
  if (!s.update.pending || !s.pageReady || !s.modelsReady) return;
  if (PageCall(ShowUpdateCall(s.update.version, s.update.notes, s.update.address))) s.update.pending = false;
}

// --- Session events ---

void TMainPage::OnReport(const std::string& kind, const std::string& shown, const std::string& untranslated) {
  State& s = *state_;
  if (kind == "phase") {
    // Kept so that a page loaded again during the task can restore the phase.
    s.phase = shown;
    PageCall(SetPhaseCall(shown));
  } else {
    PageCall(AddMessageCall(kind, shown, untranslated));
  }
  // A picture the local server could not take: its own words say why.
  if (!ContainsIgnoreCase(shown, "failed to process image")) return;
  // The server log tail (at most 2500 bytes) is added only when both log parts exist and the
  // server reports it is running.
  if (!s.parts.brainServerRunning || !s.parts.brainServerLog || !s.parts.brainServerRunning()) return;
  const std::string log = Trim(Tail(s.parts.brainServerLog(), kServerLogTail));
  if (!log.empty()) PageCall(NoteCall("[llama-server log]\n" + log));
}

bool TMainPage::RecipeCanBeSaved() const {
  const State& s = *state_;
  if (!s.parts.saveRecipe || !s.session || s.session->Busy()) return false;
  const TTaskRecipe& recipe = s.session->recipe;
  // A recipe needs the offer flag, a goal that is not blank and at least one lesson, with the
  // session idle.
  return recipe.offerable && !Trim(recipe.goal).empty() && !recipe.lessons.empty();
}

void TMainPage::OnTaskFinished(const std::string& result) {
  State& s = *state_;
  if (s.parts.taskEndStatistics) s.parts.taskEndStatistics(result);
  // Example: "stuck" with no continue flag is failed and open; "done" is never open, and neither
  // is a result whose task continues.
  const bool failed = result == "error" || result == "stuck" || result == "limit";
  const bool continues = s.session && s.session->ContinueFlag();
  const bool open = result != "done" && !continues;
  s.phase.clear();
  // Set by ShowRunningTask: the page loaded mid-task, so the conversation is shown again from the
  // session.
  if (s.chatBehindPage) {
    s.chatBehindPage = false;
    if (s.parts.showCurrentChat) s.parts.showCurrentChat();
  }
  PageCall(TaskEndedCall(RecipeCanBeSaved(), failed, continues, open));
  // Reset when this side set the exclusion, or when "windowHide" is set and some other code may
  // have set it.
  if (s.captureExcluded || SessionOptionsFromSettings(s.settings.Document()).windowHide) {
    s.window.SetCaptureExcluded(false);
    s.captureExcluded = false;
  }
  s.window.BringForwardAfterTask();
}

void TMainPage::OnUserLanguage(const std::string& language) {
  State& s = *state_;
  const std::string name = Trim(language);
  // Saves only a trimmed name that is not blank and differs from the stored "userLanguage".
  if (name.empty() || name == s.settings.Document()["userLanguage"].AsString()) return;
  if (Status saved = ::OnUserLanguage(s.settings, name); !saved) {
    LogWarning("The user language could not be saved: " + saved.error());
  }
}

// --- Calls the rest of the program makes ---

void TMainPage::SetModelsLoading(bool on, const std::string& label) {
  // Called off the main thread, it posts itself and returns; if posting fails, it carries on on
  // the calling thread.
  if (!IsOnMainThread()) {
    std::weak_ptr<bool> alive = state_->alive;
    if (PostToMainThread([this, alive, on, label] {
          if (!alive.expired()) SetModelsLoading(on, label);
        })) {
      return;
    }
  }
  state_->modelsLoading = on;
  PageCall(on ? ShowModelLoadingCall(true, label) : ShowModelLoadingCall(false));
}

void TMainPage::ShowGeneratedMedia(const std::string& path) {
  if (!IsOnMainThread()) {
    std::weak_ptr<bool> alive = state_->alive;
    if (PostToMainThread([this, alive, path] {
          if (!alive.expired()) ShowGeneratedMedia(path);
        })) {
      return;
    }
  }
  State& s = *state_;
  // Dropped, not queued, while the page is not ready.
  if (!s.pageReady || path.empty()) return;
  PageCall(MediaCall(path));
  // The history belongs to the task thread while a task runs; the generator
  // that made the file during a task records it there itself.
  if (s.session && !s.session->Busy()) {
    Json message = Json::MakeObject();
    message["role"] = "media";
    message["content"] = path;
    s.session->History().Push(std::move(message));
  }
}

void TMainPage::AddFile(const std::string& path) { PageCall(AddFileCall(path)); }

void TMainPage::ShowCloseDialog(bool downloadRunning) { PageCall(ShowCloseDialogCall(downloadRunning)); }

// --- Focus and zoom ---

void TMainPage::OnGotFocus() {
  State& s = *state_;
  // Only the exact value 1 presses the keys, and every focus event clears the flag, so one request
  // gives at most one press.
  const bool armed = s.emojiArmed == 1;
  s.emojiArmed = 0;
  if (armed) s.window.PressEmojiKeys();
}

void TMainPage::OnZoomChanged(double factor) {
  State& s = *state_;
  // Set during ApplyStoredZoom, so applying the stored zoom does not write it back to the
  // settings.
  if (s.zoomInitialising) return;
  if (Status saved = s.settings.Set("chatZoom", Json(factor)); !saved) {
    LogWarning("The page zoom could not be saved: " + saved.error());
  }
}

void TMainPage::ApplyStoredZoom() {
  State& s = *state_;
  s.zoomInitialising = true;
  // A missing "chatZoom" reads as 1.0, and ClampZoom keeps any stored value within 0.5–3.0.
  s.host.SetZoomFactor(ClampZoom(s.settings.Document()["chatZoom"].AsDouble(1.0)));
  s.zoomInitialising = false;
}

// --- State ---

bool TMainPage::PageReady() const { return state_->pageReady; }

bool TMainPage::AgreementValid() const { return AgreementValidFor(state_->settings.Document(), state_->agentFolder); }

bool TMainPage::ModelsLoading() const { return state_->modelsLoading; }

bool TMainPage::ModelsReady() const { return state_->modelsReady; }
