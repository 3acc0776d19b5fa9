// TfrmSetting: the settings window's logic behind its page (settings.htm).
// It fills the page's controls from the settings document when the page
// loads, writes every change through at once, reacts to the provider list
// (address, key field, the provider's model list), shows the three local
// servers' output every 500 ms, restarts the servers and resets the
// retrieval data on request, and, when the window closes after a change that
// affects the models, runs the models' start-up again. A stored API key is
// never sent to the page: the page only learns whether one is set.
//
// It knows nothing of Win32 or of how the page is shown: the window gives it
// a page host and hooks. Main thread only (the reset's own thread hands its
// end back through the hooks' `post`).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/page_host.h"
#include "app/settings_apply.h"
#include "app/settings_form.h"

class TSettingsStore;

// The options as the session and the screen use them now.
struct TSettingsLiveOptions {
  bool hasSession = false;
  TSessionOptions options;
};

struct TSettingsPageHooks {
  // Shows the window: the window of its own (which then counts as shown), or
  // the page in the browser (which counts as shown once it loaded).
  std::function<void()> openWindow;
  // Hides the window of its own (the page's Close button).
  std::function<void()> hideWindow;
  // The page is still shown (a browser tab can go away without a word).
  std::function<bool()> pageConnected;
  // ProviderModelList with the catalogue for "Internal".
  std::function<std::vector<std::string>(const std::string& provider, const std::string& baseURL,
                                         const std::string& apiKey, const std::string& role)>
      modelList;
  // The session's and screen's live options, and setting one of them
  // ("autoConfirm", "screenGrid", "screenMark", "windowHide").
  std::function<TSettingsLiveOptions()> liveOptions;
  std::function<void(const std::string& key, bool value)> setLiveOption;
  // The models' start-up again (choose, apply, prepare, notices, start, think selector).
  std::function<void()> startModels;
  // Stops the task and every server, applies the settings and starts the local models.
  std::function<void()> restartServers;
  std::function<bool()> taskRunning;
  // The retrieval index reset and the skills indexed again, on a thread of
  // its own; `done` is called on the main thread when it ended (also after a failure).
  std::function<void(std::function<void()> done)> resetRetrieval;
  // The chat page's loading label (showModelLoading), made only while it is ready.
  std::function<void(bool on, const std::string& label)> chatModelsLoading;
  // Servers: whether the role's server exists and runs locally, its new output.
  std::function<bool(TServerRole role)> serverExists;
  std::function<bool(TServerRole role)> roleLocal;
  std::function<std::string(TServerRole role)> takeServerLog;
  std::function<void(TServerRole role)> drainServer;
  // The system: open an address or folder, a folder dialog ("" when cancelled).
  std::function<void(const std::string& target)> shellOpen;
  std::function<std::string(const std::string& start)> chooseFolder;
  std::function<void()> showSkillEditor;
  // A usage event ("provider set: NVIDIA", "key entered").
  std::function<void(const std::string& text)> usageEvent;
  // The graphics card's memory (MiB; 0 when unknown).
  std::function<int64_t()> vramMB;
};

struct TSettingsPageSetup {
  // True: the page lives in a window of its own, loaded once and shown on
  // demand. False: the page is opened in a browser, and each load is a showing.
  bool pageIsWindow = false;
  std::string programFolder;  // the agent folder, the skills and the licences are beneath it
  std::string version;        // the program's version
  TSettingsPageHooks hooks;
};

class TSettingsPage {
 public:
  TSettingsPage(TPageHost& host, TSettingsStore& settings, TSettingsPageSetup setup);
  ~TSettingsPage();
  TSettingsPage(const TSettingsPage&) = delete;
  TSettingsPage& operator=(const TSettingsPage&) = delete;

  // The host's events for this page (wire them with SetEvents).
  TPageHostEvents HostEvents();

  // "setting": shows the window.
  void Show();
  // "settingnvidia", "dlsettings": the brain page with provider `index` chosen
  // and the key field focused.
  void ShowProviderPage(int index);
  // The window closed (its close box, or the page's Close button).
  void FormClose();
  // Every 500 ms: the servers' output (or, while hidden, their pipes drained).
  void ConsoleTimer();

  bool Visible() const;
  // The controls as they stand (tests).
  const TSettingsControls& Controls() const;

  void OnPageLoaded();
  void OnMessage(const std::string& message);

 private:
  // FormShow: the controls filled and sent to the page.
  void FormShow();

  struct State;
  std::unique_ptr<State> s_;
};
