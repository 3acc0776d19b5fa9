// TMainPage: the main window's side of the chat page. It keeps the window's
// page state (page ready, pending notes, the open question, the agreement,
// zoom), turns the session's reports into page calls, and carries out every
// message the page posts. It knows nothing of Win32: the window hands it a
// page host, the settings, the session and a set of window services.
//
// Threads: main thread only. The session's hooks it provides are called on the
// main thread by the session's own hand-over (OnExportPdf excepted, which
// waits on the task thread). SetModelsLoading and ShowGeneratedMedia may be
// called from any thread: they hand themselves over to the main thread.
//
// Lifetime: the session (whose hooks point here) is destroyed before the page side.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent/session_clock.h"
#include "agent/session_hooks.h"
#include "app/page_host.h"

class TBrainSession;
class TSettingsStore;

// What the page side needs from the window and the rest of the program. The
// Win32 window implements it; tests use a recording fake.
class TMainWindowServices {
 public:
  virtual ~TMainWindowServices() = default;

  // Native dialogs; an empty result means cancelled. Filters are written
  // "Caption|*.ext;*.ext2|Caption|*.*"; the default extension comes without
  // its dot ("svg"; "" for none). The save dialog asks before overwriting;
  // `filterIndex`, when given, holds the 1-based filter selected at the start
  // and receives the one the user left selected.
  virtual std::string OpenFileDialog(const std::string& filter, const std::string& defaultExt) = 0;
  virtual std::string SaveFileDialog(const std::string& fileName, const std::string& filter,
                                     const std::string& defaultExt, int* filterIndex = nullptr) = 0;
  // The native Yes/No box (the fallback of a question the page cannot show).
  virtual bool YesNoBox(const std::string& title, const std::string& text) = 0;
  // Processes pending window messages once (the question's wait loop).
  virtual void PumpMessages() = 0;
  virtual bool Terminating() = 0;

  // The system's default handler for an address or file, and Explorer with a file selected.
  virtual void ShellOpen(const std::string& target) = 0;
  virtual void ShowInExplorer(const std::string& path) = 0;

  virtual void CloseSplash() = 0;
  // The settings page; `nvidia`: the brain page with that provider chosen.
  virtual void ShowSettings(bool nvidia) = 0;
  virtual void ShowSkillEditor(const std::string& heading) = 0;
  virtual void HideToTray() = 0;    // "closehide"
  virtual void CloseForGood() = 0;  // "closeexit": quitting, then close the window
  // "windowHide": keep our windows out of screen pictures during a task.
  virtual void SetCaptureExcluded(bool excluded) = 0;
  // The end of a task: bring the window forward when it or the window that
  // was in front before the task is in front (or none is known).
  virtual void BringForwardAfterTask() = 0;
  // Win+period, which opens the emoji panel.
  virtual void PressEmojiKeys() = 0;

  // State of the local models and downloads (false until those exist).
  virtual bool DownloadRunning() = 0;
  virtual bool BrainIsLocal() = 0;
  // The local brain's server object is missing or its model file does not exist.
  virtual bool LocalBrainMissing() = 0;

  // Usage statistics; a no-op until they exist.
  virtual void UsageEvent(const std::string& text) = 0;
};

// The steps of the page's flows that belong to subsystems still to come
// (chats, the models' start-up, downloads, voice, updates, task memory, the
// statistics beyond plain events, PDF export). A member left empty means that
// part is not there yet: the flow skips the step, or tells the user so with a
// note. None of them is ever reported as done when it is missing.
struct TMainPageParts {
  // Chats: open the chat named by the setting "chat" ("last" when absent) at
  // every page load; and the chat messages "new", "chats", "chatopen",
  // "chatren", "chatpin", "chatdel", "chatexport", "chatfile".
  std::function<void(const std::string& chatId)> openStartChat;
  // The session's conversation shown on the page again (it is idle).
  std::function<void()> showCurrentChat;
  std::function<void(const std::string& type, const std::string& text)> chatMessage;
  // "stats": the user's own statistics (showStats).
  std::function<void()> showStatistics;
  // Downloads: "dlpause", "dlcancel", "dlresume", "dlyes", "dlno", "dlsettings".
  std::function<void(const std::string& type, const std::string& text)> downloadMessage;
  // Voice typing: "mic".
  std::function<void(const std::string& text)> micMessage;
  // Reading aloud: speaks `text` asynchronously, earlier speech purged ->
  // false when the voice refused it; "" stops speaking.
  std::function<bool(const std::string& text)> speak;

  // The models' start-up after every load (choose the role models, apply the
  // settings, prepare downloads, the notices, start the local servers).
  std::function<void()> startModels;
  // The local brain's server runs; its recent output.
  std::function<bool()> brainServerRunning;
  std::function<std::string()> brainServerLog;
  // "restartbrain" with a local brain that is not running: apply the settings
  // and start the local models.
  std::function<void()> restartLocalModels;
  // Whether the think selector shows: false only for a local brain whose model
  // cannot think. Empty: the page keeps its own.
  std::function<bool()> thinkVisible;

  // The update check, once per run, with the running build.
  std::function<void()> startUpdateCheck;

  // Around a task: the machine's facts before each start; the slow-brain
  // notice once per run after the first start; the task's end for the
  // statistics (UsageTaskEnd and "brainFail"); the start-of-use statistics
  // after the agreement.
  std::function<void()> recordHardwareFacts;
  std::function<void()> slowBrainNotice;
  std::function<void(const std::string& result)> taskEndStatistics;
  std::function<void()> startOfUseStatistics;

  // The retrieval data is being rebuilt (the settings window's reset): a task
  // would read the skills and the index half rebuilt, so none starts.
  std::function<bool()> knowledgeRebuilding;

  // Task memory: stores the session's recipe (one entry per lesson) -> success.
  std::function<bool(TBrainSession& session)> saveRecipe;

  // HTML to PDF for the document writer; runs on the task thread and blocks it.
  std::function<PdfExportResult(const std::string& html, const std::string& path)> exportPdf;
};

class TMainPage {
 public:
  // How long a question on the page waits for its answer.
  static constexpr int kAskTimeoutMs = 300'000;
  // A repeated note within this time is shown once.
  static constexpr int kNoteRepeatMs = 5000;

  TMainPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window, std::string agentFolder);
  ~TMainPage();
  TMainPage(const TMainPage&) = delete;
  TMainPage& operator=(const TMainPage&) = delete;

  // The session is made after the page side (it needs SessionHooks); may be null.
  void SetSession(TBrainSession* session);
  // The hooks to give the session when it is made.
  TSessionHooks SessionHooks();
  // The later subsystems' steps (see TMainPageParts); may be set again as they arrive.
  void SetParts(TMainPageParts parts);
  // The clock of the note suppression, the question's wait and the agreement's
  // time stamp. Without one the system clock is used.
  void SetClock(std::shared_ptr<TSessionClock> clock);

  // Page host events (wire them with HostEvents()).
  TPageHostEvents HostEvents();
  void OnPageLoaded();
  void OnWebMessage(const std::string& message);
  // The view got the focus: presses Win+period when the emoji request is armed.
  void OnGotFocus();
  // A zoom change made in the page (Ctrl + wheel): stored as "chatZoom".
  void OnZoomChanged(double factor);
  // When the view is created: the stored "chatZoom" (1), without storing it back.
  void ApplyStoredZoom();

  // Session events (the hooks of SessionHooks call these).
  void OnReport(const std::string& kind, const std::string& shown, const std::string& untranslated);
  void OnTaskFinished(const std::string& result);
  void OnUserLanguage(const std::string& language);

  bool RunScript(const std::string& call);
  void ShowNote(const std::string& text);
  TConfirmAnswer Ask(const std::string& title, const std::string& message, const std::string& yes,
                     const std::string& no, const std::string& all);
  // Closing the window answers an open question with no.
  void CancelAsk();
  // The window is closing: the page's messages are dropped from now on, so a
  // late "send" (from a browser tab still open) cannot start a task on a
  // session that is going away while it stops its last one.
  void StopTakingMessages();
  void SetModelsLoading(bool on, const std::string& label);
  void ShowGeneratedMedia(const std::string& path);
  void AddFile(const std::string& path);
  void ShowCloseDialog(bool downloadRunning);

  // The brain reported ready: a pending update notice may show now.
  void SetModelsReady(bool ready);
  // A newer version exists: shown once, when the page and the models are ready.
  void OfferUpdate(const std::string& version, const std::string& notes, const std::string& address);
  // The welcome text shown at the last load, kept for its translation.
  std::string PendingWelcome() const;
  void ClearPendingWelcome();
  // The translation of a welcome text arrived: shown when it says something else.
  void ShowTranslatedWelcome(const std::string& sent, const std::string& translated);

  bool PageReady() const;
  bool AgreementValid() const;
  bool ModelsLoading() const;
  bool ModelsReady() const;
  bool AskOpen() const;

 private:
  struct State;

  // A page call made only while the page is ready.
  bool PageCall(const std::string& call);
  // Runs `work` on the main thread's next turn (dropped when the page side is gone).
  void Later(std::function<void()> work);

  // Messages (page_messages.cpp).
  bool RefusedBeforeDispatch(const std::string& type, const std::string& text);
  void Dispatch(const std::string& type, const std::string& text);
  void Send(const std::string& text);
  void AnswerAsk(const std::string& text);
  void SetReasoning(const std::string& text);
  void Zoom(const std::string& text);
  void Agree();
  void Speak(const std::string& text);
  void EditFrom(const std::string& text);
  void RestartBrain();
  void TeachFlow();
  void RecipeFlow();
  // Files (page_files.cpp).
  void OpenUrl(const std::string& address);
  void OpenFile(const std::string& path, bool inFolder);
  void Attach();
  void SaveAs(const std::string& path);
  void SavePictureAs(const std::string& path, const std::string& extension);
  void SaveText(const std::string& text);

  bool RecipeCanBeSaved() const;
  void ShowWelcome();
  void ShowRunningTask();
  void ShowUpdateIfDue();

  State* state_;
};
