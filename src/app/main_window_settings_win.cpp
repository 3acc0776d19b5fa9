// The settings window as the main window runs it: its page (a window of its
// own with a web view, or a second page on the loopback bridge that opens in
// the browser), and the settings page's hooks into the session, the models,
// the knowledge and the shell.
#include <atomic>
#include <thread>

#include "app/bridge_browser.h"
#include "app/bridge_browser_platform.h"
#include "app/bridge_page_host.h"
#include "app/main_window.h"
#include "app/main_window_state.h"
#include "app/page_calls.h"
#include "app/settings_window.h"
#include "app/version.h"
#include "app/window_texts.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/win_include.h"
#include "models/local_models.h"
#include "models/machine.h"
#include "screen/app_launch.h"

namespace {

// The console pages refresh every 500 ms: every fifth tick of the window's timer.
constexpr int kConsoleEveryTicks = 5;
// "dlsettings" and "settingnvidia": the brain page with NVIDIA chosen.
constexpr int kNvidiaProvider = 8;

TLlamaServer& ServerOf(TLocalModels& servers, TServerRole role) {
  if (role == kServerBrain) return servers.Brain();
  if (role == kServerGrounder) return servers.Grounder();
  return servers.Embedder();
}

}  // namespace

// Before the page host opens: the bridge takes its further pages only then.
void TfrmMain::MakeSettings() {
  State& s = *s_;
  if (!s.pageHost.host) return;
  TSettingsPageSetup setup;
  setup.programFolder = s.setup.programFolder;
  setup.version = kAgentVersion;
  TPageHost* host = nullptr;
  if (s.pageHost.inWindow) {
    const double zoom = s.settings->HasDocument() ? s.settings->Document()["chatZoom"].AsDouble(1.0) : 1.0;
    auto window = TSettingsWindow::Create(s.setup.programFolder, zoom, [this] {
      if (s_->settingsPage) s_->settingsPage->FormClose();
    });
    if (!window) {
      LogError("The settings window cannot be made: " + window.error());
      return;
    }
    s.settingsWindow = std::move(*window);
    host = &s.settingsWindow->Host();
    setup.pageIsWindow = true;
    setup.hooks.openWindow = [this] { s_->settingsWindow->Show(); };
    setup.hooks.hideWindow = [this] { s_->settingsWindow->Hide(); };
  } else {
    auto* bridge = dynamic_cast<TBridgePageHost*>(s.pageHost.host.get());
    if (!bridge) return;
    auto page = bridge->AddPage("settings");
    if (!page) {
      LogError("The settings page cannot be served: " + page.error());
      return;
    }
    TBridgeSecondPage* second = page->get();
    s.settingsHost = std::move(*page);
    host = second;
    setup.hooks.openWindow = [second] {
      if (second->PageConnected()) return;
      // The browser tests read the address from the hook's file with this ending.
      const std::string hook = BrowserEnvironmentValue("AGENT_BRIDGE_URL_FILE");
      const Status opened = OpenBridgeAddress(second->Url(), hook.empty() ? hook : hook + ".settings");
      if (!opened) LogError("The settings page could not be opened: " + opened.error());
    };
    setup.hooks.pageConnected = [second] { return second->PageConnected(); };
  }

  TSettingsPageHooks& h = setup.hooks;
  h.modelList = [this](const std::string& provider, const std::string& baseURL, const std::string& apiKey,
                       const std::string& role) {
    return s_->appModels ? s_->appModels->ModelList(provider, baseURL, apiKey, role) : std::vector<std::string>();
  };
  h.liveOptions = [this] {
    TSettingsLiveOptions live;
    live.hasSession = s_->session != nullptr;
    live.options = SessionOptionsFromSettings(s_->settings->Document());
    return live;
  };
  h.setLiveOption = [this](const std::string& key, bool on) {
    State& st = *s_;
    if (key == "autoConfirm" && st.session) st.session->SetAutoConfirm(on);
    if (key == "screenGrid" && st.session) st.session->SetScreenGrid(on);
    // The task operations read these at their next picture.
    TAppOpsSettings ops = st.opsSettings ? st.opsSettings->Get() : TAppOpsSettings{};
    if (key == "screenGrid") ops.screenGrid = on;
    if (key == "screenMark") ops.screenMark = on;
    if (key == "windowHide") ops.windowHide = on;
    if (st.opsSettings) st.opsSettings->Set(ops);
  };
  h.startModels = [this] {
    State& st = *s_;
    if (st.appModels) {
      st.appModels->StartUp();
      if (st.page && st.page->PageReady()) st.page->RunScript(ThinkVisibleCall(st.appModels->ThinkVisible()));
    } else {
      ApplySettings(TApplyHooks{});
    }
  };
  h.restartServers = [this] {
    State& st = *s_;
    if (st.session) st.session->Stop();
    if (!st.appModels) return;
    st.appModels->Servers().StopAll();
    st.appModels->RestartLocalModels();
  };
  h.taskRunning = [this] { return s_->session && s_->session->Busy(); };
  if (s.session) {
    h.resetRetrieval = [this](std::function<void()> done) {
      // The index and the skills are rebuilt off the main thread; the button
      // stays disabled and the chat shows "Skills" until the end is handed back.
      // The window waits for it before the session goes (OnDestroy).
      TBrainSession* session = s_->session.get();
      std::shared_ptr<TTaskKnowledge> knowledge = s_->knowledge;
      if (s_->resetThread.joinable()) s_->resetThread.join();  // the one before has ended (its button was off)
      auto ended = std::make_shared<std::atomic<bool>>(false);
      s_->resetEnded = ended;
      s_->resetThread = std::thread([session, knowledge, ended, done = std::move(done)] {
        if (knowledge && knowledge->Index()) knowledge->Index()->Reset();
        if (Status reloaded = session->ReloadSkills(); !reloaded) LogWarning("Reset: " + reloaded.error());
        if (!PostToMainThread(done)) LogWarning("Reset: the end could not be handed to the window");
        ended->store(true);
      });
    };
  }
  h.chatModelsLoading = [this](bool on, const std::string& label) {
    if (s_->page && s_->page->PageReady()) s_->page->SetModelsLoading(on, label);
  };
  h.serverExists = [this](TServerRole role) {
    return s_->appModels && ServerOf(s_->appModels->Servers(), role).HasProcess();
  };
  h.roleLocal = [this](TServerRole role) {
    if (!s_->appModels) return false;
    return role == kServerBrain ? s_->appModels->BrainIsLocal() : s_->appModels->GrounderIsLocal();
  };
  h.takeServerLog = [this](TServerRole role) {
    return s_->appModels ? ServerOf(s_->appModels->Servers(), role).TakeLog() : std::string();
  };
  h.drainServer = [this](TServerRole role) {
    if (s_->appModels) ServerOf(s_->appModels->Servers(), role).Drain();
  };
  h.shellOpen = [](const std::string& target) { ::ShellOpen(target, ""); };
  h.chooseFolder = [this](const std::string& start) {
    const WindowHandle owner = s_->settingsWindow ? s_->settingsWindow->Handle() : s_->window;
    return ChooseFolderDialog(owner, start);
  };
  h.showSkillEditor = [this] { ShowSkillEditor(""); };
  h.usageEvent = [this](const std::string& text) { UsageEvent(text); };
  h.vramMB = [] { return ThisMachine().VramMB(); };
  s.settingsPage = std::make_unique<TSettingsPage>(*host, *s.settings, std::move(setup));
  host->SetEvents(s.settingsPage->HostEvents());
}

// Once the chat page's host serves (or the view exists): the settings page's own.
void TfrmMain::OpenSettingsPage() {
  State& s = *s_;
  if (!s.settingsPage) return;
  TPageHost* host = s.settingsWindow ? &s.settingsWindow->Host() : s.settingsHost.get();
  if (host && s.settingsWindow) {
    if (Status opened = host->Open(); !opened) LogError("The settings page cannot be shown: " + opened.error());
  }
}

void TfrmMain::ShowSettings(bool nvidia) {
  State& s = *s_;
  if (!s.settingsPage) {
    if (s.page) s.page->ShowNote(kSettingsUnavailableNote);
    return;
  }
  if (nvidia) {
    s.settingsPage->ShowProviderPage(kNvidiaProvider);
  } else {
    s.settingsPage->Show();
  }
}

void TfrmMain::SettingsTick() {
  State& s = *s_;
  if (!s.settingsPage || ++s.consoleTicks < kConsoleEveryTicks) return;
  s.consoleTicks = 0;
  s.settingsPage->ConsoleTimer();
}

void TfrmMain::WaitForReset() {
  State& s = *s_;
  if (!s.resetThread.joinable()) return;
  // What the thread reports may be handed to this thread: served while waiting.
  while (s.resetEnded && !s.resetEnded->load()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
  s.resetThread.join();
}
