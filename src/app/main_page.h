// TMainPage: the main window's side of the chat page. It keeps the window's
// page state (page ready, pending notes, the open question, the agreement,
// zoom), turns the session's reports into page calls, and carries out every
// message the page posts. It knows nothing of Win32: the window hands it a
// page host, the settings, the session and a set of window services.
//
// Threads: main thread only. The session's hooks it provides are called on the
// main thread by the session's own hand-over (OnExportPdf excepted, which
// waits on the task thread).
#pragma once

#include <string>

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
  // "Caption|*.ext;*.ext2|Caption|*.*". The save dialog asks before overwriting.
  virtual std::string OpenFileDialog(const std::string& filter, const std::string& defaultExt) = 0;
  virtual std::string SaveFileDialog(const std::string& fileName, const std::string& filter,
                                     const std::string& defaultExt) = 0;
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

class TMainPage {
 public:
  TMainPage(TPageHost& host, TSettingsStore& settings, TMainWindowServices& window, std::string agentFolder);
  ~TMainPage();
  TMainPage(const TMainPage&) = delete;
  TMainPage& operator=(const TMainPage&) = delete;

  // The session is made after the page side (it needs SessionHooks); may be null.
  void SetSession(TBrainSession* session);
  // The hooks to give the session when it is made.
  TSessionHooks SessionHooks();

  // Page host events (wire them with HostEvents()).
  TPageHostEvents HostEvents();
  void OnPageLoaded();
  void OnWebMessage(const std::string& message);

  bool RunScript(const std::string& call);
  void ShowNote(const std::string& text);
  TConfirmAnswer Ask(const std::string& title, const std::string& message, const std::string& yes,
                     const std::string& no, const std::string& all);
  // Closing the window answers an open question with no.
  void CancelAsk();
  void SetModelsLoading(bool on, const std::string& label);
  void ShowGeneratedMedia(const std::string& path);
  void AddFile(const std::string& path);
  void ShowCloseDialog(bool downloadRunning);

  bool PageReady() const;
  bool AgreementValid() const;

 private:
  struct State;
  State* state_;
};
