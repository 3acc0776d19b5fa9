// What TfrmMain keeps, shared by its implementation files (the window, the
// timer and the services). Window handles are kept as WindowHandle values and
// cast back at the Win32 calls. Windows build only; main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "agent/brain_session.h"
#include "app/main_window.h"
#include "app/app_hearing.h"
#include "app/app_models.h"
#include "app/app_ops.h"
#include "app/main_chats.h"
#include "app/mouse_takeover.h"
#include "app/page_host_choice.h"
#include "app/pdf_export.h"
#include "app/settings_page.h"
#include "app/settings_store.h"
#include "app/settings_window.h"
#include "app/skill_watch.h"
#include "app/tray_icon.h"
#include "app/usage_posts.h"
#include "app/window_parts.h"
#include "knowledge/task_knowledge.h"

struct TfrmMain::State {
  explicit State(TMainWindowSetup s) : setup(std::move(s)) {}

  TMainWindowSetup setup;
  std::string agentFolder;
  std::string chatFolder;
  std::string dataFolder;  // the per-user folder: usage record, identity, kept runs
  WindowHandle window = kNoWindow;
  unsigned activateMessage = 0;       // "Agent_Activate"
  unsigned taskbarCreatedMessage = 0;  // the shell restarted: the tray icon is added again

  // Owned parts, freed in reverse order of making (see OnDestroy).
  std::unique_ptr<TSettingsStore> settings;
  std::unique_ptr<TUsagePosts> usagePosts;  // when the statistics are posted (consent first)
  std::unique_ptr<TModelRuntime> models;
  TAppModels* appModels = nullptr;  // `models` when it is the program's own (not a test's)
  TWindowPageHost pageHost;
  std::unique_ptr<TWindowPage> page;
  std::unique_ptr<TMainChats> chats;  // made with the page, which it answers
  std::unique_ptr<TPdfExport> pdf;  // HTML to PDF through the page viewer, for the document writer
  std::shared_ptr<TAppOpsSettingsCell> opsSettings;  // the task operations' view of the settings
  std::shared_ptr<TSessionLanguage> language;       // the session's language state
  // Hearing and speech: voice typing, "listen", audio files, reading aloud.
  std::unique_ptr<TAppHearing> hearing;
  std::unique_ptr<TBrainSession> session;
  // The session's skills, retrieval index and task memory; the connection it
  // has (address|model, empty when none).
  std::shared_ptr<TTaskKnowledge> knowledge;
  std::string retrievalKey;
  TTrayIcon tray;
  // The settings window: a window of its own with a web view, or a second
  // page on the bridge; its page side is freed before either.
  std::unique_ptr<TSettingsWindow> settingsWindow;
  std::unique_ptr<TPageHost> settingsHost;
  std::unique_ptr<TSettingsPage> settingsPage;
  int consoleTicks = 0;
  std::thread resetThread;  // TResetRagThread: the retrieval data rebuilt on request
  std::shared_ptr<std::atomic<bool>> resetEnded;

  // Window state.
  bool pageOpened = false;  // the page host started showing the page (a load will be reported)
  bool quitting = false;
  bool shownOnce = false;
  bool destroyed = false;
  bool quitSeen = false;             // a WM_QUIT went by while pumping
  WindowHandle beside = kNoWindow;   // from "--beside=", forgotten once used
  TSkillWatch skills;
  TMouseTakeover takeover;
  bool exitStatisticsSent = false;

  // Nested message loops (a question to the user, the splash's hold): a close
  // decided inside one waits until it has unwound, so nothing it uses is freed
  // under it.
  int pumpDepth = 0;
  bool closeDeferred = false;
  bool closePosted = false;  // the deferred close waits in the queue for the outer loop
};
