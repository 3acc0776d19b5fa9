// TfrmMain: the program's main window as a window. It owns everything
// long-lived — the settings document, the page host and the page side, the
// task session, the local models' view, the tray icon — places itself (stored
// bounds, beside a window, docked to a companion program), hides to the tray
// instead of closing while local models run, comes forward when the program is
// started a second time, and runs the 100 ms timer's duties. It gives the page
// side its native services (dialogs, message boxes, the shell).
//
// Windows build only. Main thread only: the window procedure, the timer and
// every service run on the thread that created the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/main_page.h"
#include "app/settings_apply.h"
#include "app/start_args.h"
#include "app/window_parts.h"
#include "base/result.h"
#include "screen/window_handle.h"

class TSplash;
class TBrainSession;

struct TMainWindowSetup {
  std::string programFolder;  // the agent folder is <programFolder>\agent
  std::string settingsPath;   // empty: <programFolder>\agent\config.json
  TStartArgs args;
  TSplash* splash = nullptr;  // closed once the page has loaded; may be null
  std::unique_ptr<TModelRuntime> models;  // null: the program's own (TAppModels)
  bool endsProgram = true;    // destroying the window ends the message loop
};

class TfrmMain final : public TMainWindowServices {
 public:
  explicit TfrmMain(TMainWindowSetup setup);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Makes the window and everything it owns, in order; not shown yet.
  Status Create();
  // Shows the window and brings it forward (the first time: stored bounds,
  // docking to the companion, the place beside a window).
  void Show();

  WindowHandle Handle() const;
  bool Quitting() const;
  bool TrayIconShown() const;
  TBrainSession* Session();

  // --- TMainWindowServices ---
  std::string OpenFileDialog(const std::string& filter, const std::string& defaultExt) override;
  std::string SaveFileDialog(const std::string& fileName, const std::string& filter,
                             const std::string& defaultExt, int* filterIndex = nullptr) override;
  bool YesNoBox(const std::string& title, const std::string& text) override;
  void PumpMessages() override;
  bool Terminating() override;
  void ShellOpen(const std::string& target) override;
  void ShowInExplorer(const std::string& path) override;
  void CloseSplash() override;
  void ShowSettings(bool nvidia) override;
  void ShowSkillEditor(const std::string& heading) override;
  void HideToTray() override;
  void CloseForGood() override;
  void SetCaptureExcluded(bool excluded) override;
  void BringForwardAfterTask() override;
  void PressEmojiKeys() override;
  bool DownloadRunning() override;
  bool BrainIsLocal() override;
  bool LocalBrainMissing() override;
  void UsageEvent(const std::string& text) override;

  // The window procedure's work; the class procedure forwards here.
  intptr_t HandleMessage(WindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam);

  struct State;

 private:
  std::string FileDialog(bool save, const std::string& fileName, const std::string& filter,
                         const std::string& defaultExt, int* filterIndex);
  // Window events (main_window_win.cpp).
  void CreateParts();
  void ApplySettings(const TApplyHooks& hooks);
  void MakeModels();
  void MakeHearing();
  // The settings window (main_window_settings_win.cpp).
  void MakeSettings();
  void OpenSettingsPage();
  void SettingsTick();
  // Before the session goes: a reset of the retrieval data still running ends first.
  void WaitForReset();
  // After the models' start-up: the retrieval index follows the embedder.
  void ConnectKnowledge();
  void ShowFirstTime();
  void OnCloseQuery();
  void OnDestroy();
  void OnActivateRequest();
  void ShowFromTray();
  void ReopenBrowserPage();
  void QuitFromTray();
  void OnFilesDropped(uintptr_t drop);
  void FitPageToClient();
  void Paint();
  void StoreBounds();
  void BringToFront();
  // The 100 ms timer (main_window_timer_win.cpp).
  void OnTimer();
  void WatchSkills();
  // The skills as the window starts (the watch then follows later edits).
  void LoadSkills();
  void DockToCompanion(bool forced);
  void MoveOutOfTheWay();
  void ShowHostWhenCursorLeaves();
  void CheckMouseTakeover();
  void PlaceBeside();

  std::unique_ptr<State> s_;
};
