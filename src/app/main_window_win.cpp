// TfrmMain as a window: creation, showing and placement, closing to the tray,
// the second-start request, shutdown and power messages, dropped files and
// the destruction order.
#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "agent/language.h"
#include "agent/language_system.h"
#include "app/crash_record.h"
#include "app/main_window.h"
#include "app/message_filter.h"
#include "app/main_window_state.h"
#include "app/app_data_folder.h"
#include "app/local_clock.h"
#include "app/page_calls.h"
#include "app/usage_history.h"
#include "app/single_instance.h"
#include "app/version.h"
#include "app/window_placement.h"
#include "app/window_texts.h"
#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/knowledge_ops.h"
#include "app/knowledge_connect.h"
#include "models/llama_server.h"
#include "models/local_models.h"
#include "models/media_generate.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/program_folder.h"
#include "base/usage_record.h"
#include "models/catalogue.h"
#include "models/tools_dir.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win_include.h"
#include "screen/desktop_windows.h"

#include <shellapi.h>

namespace {

constexpr wchar_t kClassName[] = L"QuavelMainWindow";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 100;
// This private message is the callback id handed to the tray icon. HandleMessage tells clicks from
// menu requests by lparam.
constexpr UINT kTrayMessage = WM_APP + 20;
constexpr int kClientWidth = 600;
constexpr int kClientHeight = 900;
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 500;
constexpr COLORREF kBackground = RGB(33, 33, 33);
constexpr COLORREF kLineColour = RGB(200, 200, 200);
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// WS_EX_ACCEPTFILES makes files dropped on the window arrive as WM_DROPFILES, which OnFilesDropped
// reads.
constexpr DWORD kExStyle = WS_EX_ACCEPTFILES;

HWND H(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// This scales 96-dpi pixels to the given dpi with MulDiv rounding. For example, 600 at 144 dpi
// gives 900 and 500 at 120 dpi gives 625.
int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

UINT DpiOf(HWND window) {
  // A null window asks for the system dpi. A zero answer falls back to 96, so Scale never
  // multiplies by zero.
  const UINT dpi = window ? GetDpiForWindow(window) : GetDpiForSystem();
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// WM_NCCREATE carries the TfrmMain pointer that Create passed to CreateWindowExW, and it is stored
// in the window's user data. Messages sent before it, such as WM_GETMINMAXINFO, find no pointer
// and get the default handling.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // During creation Handle() is still kNoWindow, so the first messages pass through and
  // HandleMessage records the handle. After that, a different HWND that carries the same pointer
  // gets only default handling.
  if (!form || (form->Handle() != kNoWindow && form->Handle() != reinterpret_cast<WindowHandle>(window))) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Nothing may leave a window procedure.
  try {
    // An exception that escapes is logged, and the message then falls through to DefWindowProcW
    // instead of crossing the Win32 boundary.
    return form->HandleMessage(reinterpret_cast<WindowHandle>(window), message, wparam, lparam);
  } catch (const std::exception& e) {
    LogError(std::string("The main window failed on a message: ") + e.what());
  } catch (...) {
    LogError("The main window failed on a message");
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The application's icon (resource 1) at a system icon size.
HICON AppIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
  // LR_SHARED icons belong to the system and are never destroyed by this code. Each size follows
  // the system metric given, for example SM_CXICON or SM_CXSMICON.
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(widthMetric),
                                       GetSystemMetrics(heightMetric), LR_SHARED));
}

bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = CreateSolidBrush(kBackground);  // lives as long as the class
  windowClass.hIcon = AppIcon(instance, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = AppIcon(instance, SM_CXSMICON, SM_CYSMICON);
  windowClass.lpszClassName = kClassName;
  // A class that is already registered counts as success, so a later TfrmMain in the same process
  // can still create its window.
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  // Each monitor's full rectangle is collected, not its work area. Returning TRUE continues the
  // enumeration.
  reinterpret_cast<std::vector<ScreenRect>*>(list)->push_back(
      {rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top});
  return TRUE;
}

std::vector<ScreenRect> Monitors() {
  std::vector<ScreenRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

ScreenRect OuterRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

// Only the setup is stored here. The window and all parts are made later by Create.
TfrmMain::TfrmMain(TMainWindowSetup setup) : s_(std::make_unique<State>(std::move(setup))) {}

TfrmMain::~TfrmMain() {
  // DestroyWindow sends WM_DESTROY synchronously, so OnDestroy runs while s_ still exists. If the
  // window is already gone, nothing is done.
  if (s_->window != kNoWindow && IsWindow(H(s_->window))) DestroyWindow(H(s_->window));
}

WindowHandle TfrmMain::Handle() const { return s_->window; }
bool TfrmMain::Quitting() const { return s_->quitting; }
bool TfrmMain::TrayIconShown() const { return s_->tray.Visible(); }
TBrainSession* TfrmMain::Session() { return s_->session.get(); }

Status TfrmMain::Create() {
  State& s = *s_;
  s.agentFolder = JoinPath(s.setup.programFolder, "agent");
  // Both messages are registered before the window exists, because HandleMessage compares every
  // incoming message against them.
  s.activateMessage = ActivateMessage();
  s.taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!RegisterMainClass(instance)) {
    return MakeError("Could not register the main window class (error " + std::to_string(GetLastError()) + ")");
  }
  // 600 x 900 client pixels at 96 dpi, centred in the primary work area.
  const UINT dpi = DpiOf(nullptr);
  RECT frame{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  // The client size is grown by the caption and borders for this style at this dpi. At 96 dpi the
  // frame is 600x900 plus those extras.
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The window is centred in the work area. max(0, ...) pins it to the area's left or top edge
  // when it is larger than the area. For example, a 1920-wide area and a 616-wide frame give left
  // = 652.
  const int left = work.left + std::max(0, static_cast<int>(work.right - work.left - width) / 2);
  const int top = work.top + std::max(0, static_cast<int>(work.bottom - work.top - height) / 2);

  const std::wstring caption = Utf8ToWide(MainWindowCaption());
  HWND window = CreateWindowExW(kExStyle, kClassName, caption.c_str(), kStyle, left, top, width, height, nullptr,
                                nullptr, instance, this);
  if (!window) return MakeError("Could not create the main window (error " + std::to_string(GetLastError()) + ")");
  // HandleMessage already recorded the same handle during creation. Setting it here covers the
  // case where no message arrived.
  s.window = reinterpret_cast<WindowHandle>(window);
  // An elevated instance still hears a second start made without elevation,
  // and takes files dropped from Explorer.
  for (const uint32_t message : MessagesAllowedIntoElevatedWindow(s.activateMessage, s.taskbarCreatedMessage)) {
    ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
  }
  SetOwnMainWindow(s.window);

  CreateParts();
  // The timer starts last, so the first tick finds the parts already made.
  SetTimer(window, kTimerId, kTimerMs, nullptr);
  return {};
}

void TfrmMain::CreateParts() {
  State& s = *s_;
  // The settings document, loaded once for the whole run.
  const std::string settingsPath =
      s.setup.settingsPath.empty() ? JoinPath(s.agentFolder, "config.json") : s.setup.settingsPath;
  s.settings = std::make_unique<TSettingsStore>(settingsPath);
  // A failed load is ignored here. Later code checks HasDocument where it needs the document.
  if (!s.settings->HasDocument()) (void)s.settings->Load();
  // The run's usage record, the installation identity, and the start-of-use
  // post when the agreement is already valid (nothing is posted before it).
  const std::string dataFolder = AppDataFolder();
  s.dataFolder = dataFolder;
  if (!dataFolder.empty()) {
    KeepPreviousRun(dataFolder);  // for the user's own statistics view
    UsageStart(dataFolder);
  }
  // An unhandled error leaves its name in the record, which the next start sends.
  InstallCrashRecorder();
  // The usage posts are made before the models but post only at AtStart, after the hardware facts
  // are recorded.
  s.usagePosts = std::make_unique<TUsagePosts>(*s.settings, s.agentFolder, dataFolder);

  s.beside = s.setup.args.beside;
  // A runtime passed in the setup replaces MakeModels. appModels then stays null, so every hook
  // and step guarded by it is skipped for the whole run.
  if (s.setup.models) {
    s.models = std::move(s.setup.models);
  } else {
    MakeModels();
  }
  // The machine's facts go into the record before the start-of-use post,
  // which carries the capability report.
  if (s.appModels) s.appModels->RecordHardwareFacts();
  s.usagePosts->AtStart(ProgramPath());

  // The page host and the page side over it.
  s.pageHost = MakeWindowPageHost(s.window, *s.settings, s.setup.programFolder);
  if (s.pageHost.host) {
    s.page = MakeWindowPage(*s.pageHost.host, *s.settings, *this, s.agentFolder);
    s.pdf = std::make_unique<TPdfExport>(s.pageHost.host.get());
  }
  if (s.page) {
    // The parts of the page's flows that exist in this build; the rest come
    // with the local models, chats, downloads, voice and statistics.
    TMainPageParts parts;
    if (TAppModels* models = s.appModels) {
      parts.startModels = [models] { models->StartUp(); };
      parts.downloadMessage = [models](const std::string& type, const std::string& text) {
        models->DownloadMessage(type, text);
      };
      parts.brainServerRunning = [models] { return models->BrainServerRunning(); };
      parts.brainServerLog = [models] { return models->BrainServerLog(); };
      parts.restartLocalModels = [models] { models->RestartLocalModels(); };
      parts.thinkVisible = [models] { return models->ThinkVisible(); };
      parts.slowBrainNotice = [models] { models->SlowBrainNotice(); };
      parts.startUpdateCheck = [models] { models->StartUpdateCheck(); };
      parts.recordHardwareFacts = [models] { models->RecordHardwareFacts(); };
    } else {
      // Without the program's own models, starting the models means applying the settings document
      // directly, with no server hooks.
      parts.startModels = [this] { ApplySettings(TApplyHooks{}); };
    }
    parts.saveRecipe = [this](TBrainSession& session) { return s_->knowledge && SaveRecipe(session, *s_->knowledge); };
    // This is true from the start of a retrieval reset until its thread stores the end flag.
    parts.knowledgeRebuilding = [this] { return s_->resetEnded && !s_->resetEnded->load(); };
    s.chatFolder = JoinPath(s.agentFolder, "chat");
    if (Status made = MakeFolders(s.chatFolder); !made) LogWarning("The chat folder cannot be made: " + made.error());
    TChatsHooks chatHooks;
    chatHooks.runScript = [this](const std::string& call) { return s_->page && s_->page->RunScript(call); };
    chatHooks.showNote = [this](const std::string& text) {
      if (s_->page) s_->page->ShowNote(text);
    };
    chatHooks.now = [] { return LocalCivilTimeNow(); };
    s.chats = std::make_unique<TMainChats>(s.chatFolder, *s.settings, *this, std::move(chatHooks));
    parts.openStartChat = [chats = s.chats.get()](const std::string& id) { chats->Open(id); };
    parts.showCurrentChat = [chats = s.chats.get()] { chats->ShowCurrent(); };
    parts.chatMessage = [chats = s.chats.get()](const std::string& type, const std::string& text) {
      chats->Message(type, text);
    };
    parts.showStatistics = [this] {
      // Unparsable usage text becomes an empty Json instead of stopping the statistics view.
      const Json current = Json::Parse(UsageText()).value_or(Json());
      if (s_->page) s_->page->RunScript(ShowStatsCall(UsageByDay(s_->dataFolder, current, LocalCivilTimeNow())));
    };
    parts.startOfUseStatistics = [posts = s.usagePosts.get()] { posts->StartOfUse(); };
    parts.taskEndStatistics = [models = s.appModels](const std::string& result) {
      UsageTaskEnd(result);
      if (result == "error" && models) models->RecordTaskBrainFailure();
    };
    parts.exportPdf = [pdf = s.pdf.get()](const std::string& html, const std::string& path) {
      bool unavailable = false;
      // The three results are: written, no PDF viewer available (reported through the out-flag),
      // or failed for another reason.
      if (pdf->Export(html, path, nullptr, &unavailable)) return PdfExportResult::kWritten;
      return unavailable ? PdfExportResult::kUnavailable : PdfExportResult::kFailed;
    };
    // MakeHearing runs before the mic and speak lambdas, which dereference s_->hearing without a
    // check.
    MakeHearing();
    parts.micMessage = [this](const std::string& value) { s_->hearing->Mic(value); };
    parts.speak = [this](const std::string& text) { return s_->hearing->Speak(text); };
    s.page->SetParts(std::move(parts));
  }

  // The task session, with the page's hooks; the native box answers questions
  // when there is no page to ask on.
  TSessionHooks hooks = s.page ? s.page->SessionHooks() : TSessionHooks{};
  if (s.hearing) {
    hooks.OnListen = [this](int ms, const std::string& prompt) {
      // A listen ends early when the session is gone or stopped; the predicate is re-read on every
      // call.
      return s_->hearing->Listen(ms, prompt, [this] { return s_->session && s_->session->Stopped(); });
    };
    hooks.OnTranscribeFile = [this](const std::string& path, const std::string& question) {
      return s_->hearing->TranscribeFile(path, question);
    };
  }
  // The page's own AskYesNo is kept when it has one. Otherwise the window's native box answers.
  if (!hooks.AskYesNo) {
    hooks.AskYesNo = [this](const std::string& title, const std::string& text) { return YesNoBox(title, text); };
  }
  // "generate": the media generator with the window's models and page.
  if (s.appModels) {
    // A local atomic carries the stop state into the generator. whileWaiting copies
    // session->Stopped() into it, and page.stop points at it only for this call, since it lives on
    // this stack frame.
    hooks.OnGenerate = [this](const std::string& value, const std::string& description,
                              const std::string& references, const std::string& referenceAudio, std::string& path,
                              std::string& error) {
      State& st = *s_;
      if (!st.appModels || !st.session) return false;
      TMediaPageCalls page;
      TBrainSession* session = st.session.get();
      page.report = [session](const std::string& kind, const std::string& text) { session->Report(kind, text); };
      page.showMedia = [this](const std::string& file) {
        if (s_->page) s_->page->ShowGeneratedMedia(file);
      };
      page.showNote = [this](const std::string& text) {
        (void)PostToMainThread([this, text] {
          if (s_->page) s_->page->ShowNote(text);
        });
      };
      // The generator ends when the task is stopped: the flag follows the
      // session's while the run is waited for.
      std::atomic<bool> stopped{session->Stopped()};
      page.stop = &stopped;
      TGenerateContext context = st.appModels->GenerateContext(page);
      context.run.whileWaiting = [session, &stopped] { stopped = session->Stopped(); };
      const TGenerateResult result = OnGenerate(context, value, description, references, referenceAudio);
      path = result.path;
      error = result.error;
      return !path.empty();
    };
    hooks.OnVideoNeedsPicture = [this](const std::string& value) {
      bool ready = false;
      (void)RunOnMainThread([&] { ready = s_->appModels && s_->appModels->MediaModelReady(value); });
      return ready;
    };
  }
  // One shared cell holds the task operations' view of the settings. ApplySettings and the
  // settings page's live options both write it.
  s.opsSettings = std::make_shared<TAppOpsSettingsCell>();
  TAppOpsOptions ops;
  ops.settings = s.opsSettings;
  s.language = std::make_shared<TSessionLanguage>(AppLanguageFacts());
  ops.language = s.language;
  TAgentOps appOps = BuildAppOps(ops);
  // The task reports its stage, its actions and its brain times to the usage record.
  appOps.UsageStage = [](const std::string& stage) { UsageStage(stage); };
  appOps.UsageFeature = [](const std::string& feature) { UsageFeature(feature); };
  appOps.UsageBrainTime = [](int64_t ms) { UsageBrainTime(ms); };
  s.knowledge = std::make_shared<TTaskKnowledge>(nullptr, JoinPath(s.agentFolder, "skill"));
  WireTaskKnowledge(appOps, s.knowledge);
  // The session gets the operations (with the usage and knowledge hooks already wired in) and the
  // hooks, both moved into it.
  s.session = std::make_unique<TBrainSession>(s.agentFolder, std::move(appOps), std::move(hooks));
  AttachTaskKnowledge(*s.session, *s.knowledge);
  // Loading the skills also gives the skill watch its baseline signature.
  LoadSkills();
  const Json& document = s.settings->Document();
  s.session->SetUserName(Trim(document["userName"].AsString()));
  s.session->SetUserNotes(document["userNotes"].AsString());
  s.language->SetConfiguredLanguage(ConfiguredUserLanguage(document["userLanguage"].AsString(), KeyboardLanguage()));
  // A local brain that dies during a task is restarted once per task.
  if (TAppModels* models = s.appModels) {
    // The hook restarts the brain only when the brain is local and the restart succeeds.
    SetRestartCrashedBrain([models] { return models->BrainIsLocal() && models->RestartCrashedBrain(); });
  }

  s.tray.Create(s.window, kTrayMessage, kAppTitle);

  // The order matters. The page and the chats get the session before the host's events are set.
  // MakeSettings must come before Open, and OpenSettingsPage only after a successful Open.
  // pageOpened is set only then, so Show closes the splash itself when no load will ever be
  // reported.
  if (s.page) {
    s.page->SetSession(s.session.get());
    s.chats->SetSession(s.session.get());
    s.pageHost.host->SetEvents(s.page->HostEvents());
    s.page->ApplyStoredZoom();
    MakeSettings();
    if (Status opened = s.pageHost.host->Open(); !opened) {
      LogError("The chat page cannot be shown: " + opened.error());
    } else {
      OpenSettingsPage();
      s.pageOpened = true;
      // With the bridge host the chat page opens in the browser, while this window only paints a
      // line.
      if (!s.pageHost.inWindow) ShowPageInBrowser(*s.pageHost.host);
    }
  }
  // This only invalidates the window. The web view follows its size by itself.
  FitPageToClient();
}

// Hearing and speech, with the settings, the page and the models handed over
// to the main thread from the task thread and the recognition thread.
void TfrmMain::MakeHearing() {
  State& s = *s_;
  TAppHearingHooks hooks;
  // Each hook reaches the page, settings or models through RunOnMainThread. Lambdas that return a
  // value write into a captured local, which is read after the call.
  hooks.showNote = [this](const std::string& text) {
    (void)RunOnMainThread([this, text] {
      if (s_->page) s_->page->ShowNote(text);
    });
  };
  hooks.pageCall = [this](const std::string& call) {
    bool made = false;
    (void)RunOnMainThread([this, &call, &made] { made = s_->page && s_->page->PageReady() && s_->page->RunScript(call); });
    return made;
  };
  hooks.pageReady = [this] { return s_->page && s_->page->PageReady(); };
  // The hook returns a copy of the settings document, or an empty Json when there is no document.
  hooks.hearing.settings = [this] {
    Json copy;
    (void)RunOnMainThread([this, &copy] {
      if (s_->settings && s_->settings->HasDocument()) copy = s_->settings->Document();
    });
    return copy;
  };
  hooks.hearing.storeDevice = [this](int device) {
    (void)RunOnMainThread([this, device] {
      if (!s_->settings || !s_->settings->HasDocument()) return;
      Json& document = s_->settings->Document();
      // "transcribe" is replaced with an empty object when it is absent or not an object, then the
      // device is stored and the file saved.
      if (!document["transcribe"].IsObject()) document["transcribe"] = Json::MakeObject();
      document["transcribe"]["device"] = device;
      if (Status saved = s_->settings->Save(); !saved) LogWarning("The speech device was not saved: " + saved.error());
    });
  };
  hooks.hearing.askSpeechModel = [this] {
    (void)RunOnMainThread([this] {
      if (s_->appModels) s_->appModels->VoiceTypingAsked();
    });
  };
  hooks.hearing.startDownloads = [this] {
    (void)RunOnMainThread([this] {
      if (s_->appModels && !s_->appModels->DownloadRunning()) s_->appModels->PrepareModels();
    });
  };
  hooks.hearing.markHearingUsed = [this] {
    (void)RunOnMainThread([this] {
      if (s_->appModels) s_->appModels->HearingUsed();
    });
  };
  hooks.hearing.audioModelMinVramMB = [this] {
    // The answer stays -1 when there are no models.
    int64_t gb = -1;
    (void)RunOnMainThread([this, &gb] {
      if (s_->appModels) gb = s_->appModels->AudioModelMinVram();
    });
    return gb;
  };
  // Unlike the hooks above, freeVramForJob and restartServers call the models directly, without
  // RunOnMainThread.
  hooks.hearing.freeVramForJob = [this](int64_t mb) { return s_->appModels && s_->appModels->FreeVramForJob(mb); };
  hooks.hearing.restartServers = [this] {
    if (s_->appModels) s_->appModels->RestartServers();
  };
  hooks.hearing.textEntry = [this](const std::string& name) {
    return s_->session ? s_->session->Prompts().Get(name, "") : std::string();
  };
  hooks.hearing.showMedia = [this](const std::string& path) {
    if (s_->page) s_->page->ShowGeneratedMedia(path);
  };
  // Asked on the page like the other questions, with the buttons' own words
  // (the window's yes/no box only when the page is not there).
  hooks.offerVoiceSettings = [this](const std::string& title, const std::string& text) {
    // This returns the page's yes. Without a page the answer is no.
    return s_->page && s_->page->Ask(title, text, "Open Windows settings", "Not now").yes;
  };
  hooks.openSpeechSettings = [] {
    // The ms-settings:speech URI opens the system speech settings through explorer.exe.
    ShellExecuteW(nullptr, L"open", L"explorer.exe", L"ms-settings:speech", nullptr, SW_SHOWNORMAL);
  };
  // hardware_concurrency may report 0, and then 4 threads are assumed.
  const unsigned processors = std::thread::hardware_concurrency();
  std::error_code error;
  // The error_code overload does not throw: on failure the temp path is empty.
  const std::u8string tempText = std::filesystem::temp_directory_path(error).u8string();
  // The UTF-8 bytes of the u8string are copied unchanged into a std::string.
  const std::string temp(tempText.begin(), tempText.end());
  s.hearing = std::make_unique<TAppHearing>(ShippedHearingPrograms(ToolsDir(), s.setup.programFolder), temp,
                                            processors ? static_cast<int>(processors) : 4, std::move(hooks));
}

// The program's own model runtime: the local servers and downloads, with the
// page's calls and the window's pump as its hooks.
void TfrmMain::MakeModels() {
  State& s = *s_;
  TAppModelsSetup setup;
  setup.settings = s.settings.get();
  setup.programFolder = s.setup.programFolder;
  setup.programBuild = BuildNumberOf(kAgentVersion);
  TAppModelsHooks& hooks = setup.hooks;
  hooks.pageReady = [this] { return s_->page && s_->page->PageReady(); };
  hooks.showNote = [this](const std::string& text) {
    if (s_->page) s_->page->ShowNote(text);
  };
  hooks.runScript = [this](const std::string& call) { return s_->page && s_->page->RunScript(call); };
  hooks.setModelsLoading = [this](bool on, const std::string& label) {
    if (s_->page) s_->page->SetModelsLoading(on, label);
  };
  // Every change of readiness reconnects the knowledge, refreshes the microphone button and, only
  // when ready, warms up the hearing.
  hooks.setModelsReady = [this](bool ready) {
    ConnectKnowledge();
    if (s_->page) s_->page->SetModelsReady(ready);
    // The microphone button shows when something can recognise speech.
    if (s_->page && s_->hearing && s_->page->PageReady()) {
      s_->page->RunScript(ShowMicCall(s_->hearing->MicAvailable()));
    }
    if (s_->hearing && ready) s_->hearing->StartWarmUp();
  };
  hooks.offerUpdate = [this](const std::string& version, const std::string& notes, const std::string& url) {
    if (s_->page) s_->page->OfferUpdate(version, notes, url);
  };
  hooks.openProviderSettings = [this] { ShowSettings(true); };
  // The models can pump this window's messages, so the window stays responsive during their long
  // operations.
  hooks.pumpMessages = [this] { PumpMessages(); };
  hooks.applySettings = [this](const TApplyHooks& applyHooks) { ApplySettings(applyHooks); };
  hooks.postTaskError = [this](const std::string& text) {
    if (s_->session) s_->session->Report("error", text);
  };
  hooks.post = [](std::function<void()> call) { (void)PostToMainThread(std::move(call)); };
  hooks.appDataFolder = [] { return AppDataFolder(); };
  auto models = std::make_unique<TAppModels>(std::move(setup));
  // The raw pointer is taken before ownership moves into s.models, which holds it as a
  // TModelRuntime.
  s.appModels = models.get();
  s.models = std::move(models);
}

void TfrmMain::ConnectKnowledge() {
  State& s = *s_;
  // The index is the task thread's while a task runs; the next start-up connects.
  if (!s.session || !s.knowledge || !s.appModels || !s.settings || !s.settings->HasDocument() || s.session->Busy()) {
    return;
  }
  TLlamaServer& embedder = s.appModels->Servers().Embedder();
  const TRetrievalTarget target = RetrievalTarget(s.settings->Document(), embedder.IsRunning(), embedder.Port());
  if (target.wanted && target.address.empty()) {
    // The offline report comes before the key check, so it repeats on every call while retrieval
    // is wanted but has no address.
    s.session->Report("task", kKnowledgeOffLine);
  }
  // An unchanged key means the same connection, so nothing is redone. For example, a second ready
  // signal with the same embedder port returns here.
  if (target.Key() == s.retrievalKey) return;
  s.retrievalKey = target.Key();
  if (target.address.empty()) {
    // An empty address disconnects retrieval, and the new key is already remembered.
    s.knowledge->ConnectRetrieval("", "", "", 0, false);
    return;
  }
  // The loading label wraps the connect, so the chat shows "Skills" while it runs.
  if (s.page) s.page->SetModelsLoading(true, "Skills");
  s.knowledge->ConnectRetrieval(target.address, target.model, JoinPath(s.agentFolder, "rag.json"), 5, true,
                               target.headers);
  if (s.page) s.page->SetModelsLoading(false, "");
}

// The settings document applied to the session and the task operations: at
// every page load (through the models' start-up, which gives the local
// servers' hooks), after a download and when the servers restart.
void TfrmMain::ApplySettings(const TApplyHooks& hooks) {
  State& s = *s_;
  if (!s.session || !s.settings || !s.settings->HasDocument()) return;
  const auto applied = ApplyConfig(s.settings->Document(), s.settings->Locality(), hooks);
  // If ApplyConfig rejects the document, nothing is applied, not even the live options.
  if (!applied) return;
  s.session->SetAutoConfirm(applied->options.autoConfirm);
  s.session->SetScreenGrid(applied->options.screenGrid);
  s.opsSettings->Set(AppOpsSettingsFrom(*applied));
  // The user's name and notes may have changed since the session was made.
  const Json& document = s.settings->Document();
  s.session->SetUserName(Trim(document["userName"].AsString()));
  s.session->SetUserNotes(document["userNotes"].AsString());
  // The command PATH and the user's name and notes are re-read on every apply.
  s.session->SetCommandPath(document["PATH"].AsString());
  // Without a models part, the brain, the grounder and the language stay as they were.
  if (!applied->models) return;
  s.session->ApplySettings(applied->models->brain, applied->models->grounder);
  s.language->SetConfiguredLanguage(applied->models->userLanguage);
  if (!s.page) return;
  // The reason-selector script needs a ready page. The notes are shown either way.
  if (s.page->PageReady()) s.page->RunScript(applied->models->reasonSelectorScript);
  for (const std::string& note : applied->models->notes) s.page->ShowNote(note);
}

void TfrmMain::Show() {
  State& s = *s_;
  HWND window = H(s.window);
  if (!window) return;
  bool maximize = false;
  // Stored bounds are used only on the first show, and only when StoredBoundsUsable accepts them
  // against the current monitors. winMax counts only with usable bounds.
  if (!s.shownOnce) {
    s.shownOnce = true;
    const Json& d = s.settings->Document();
    const ScreenRect stored{static_cast<int32_t>(d["winLeft"].AsInt()), static_cast<int32_t>(d["winTop"].AsInt()),
                            static_cast<int32_t>(d["winWidth"].AsInt()), static_cast<int32_t>(d["winHeight"].AsInt())};
    if (StoredBoundsUsable(stored, Monitors())) {
      SetWindowPos(window, nullptr, stored.left, stored.top, stored.width, stored.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      maximize = d["winMax"].AsBool();
    }
  }
  // A maximised restore wins. A minimised window is restored, and any other window is just shown.
  ShowWindow(window, maximize ? SW_SHOWMAXIMIZED : (IsIconic(window) ? SW_RESTORE : SW_SHOW));
  UpdateWindow(window);
  // Docking is forced so the first show places the window at once, before the one-time beside
  // placement and the foreground switch.
  DockToCompanion(true);
  PlaceBeside();
  BringToFront();
  // Without a page nothing will ever report a load: the splash goes now.
  if (!s.pageOpened) CloseSplash();
}

void TfrmMain::PlaceBeside() {
  State& s = *s_;
  const WindowHandle other = s.beside;
  if (other == kNoWindow) return;
  // beside is cleared before any check, so a failed placement is not retried on a later show.
  s.beside = kNoWindow;  // used once
  HWND window = H(s.window);
  HWND otherWindow = H(other);
  // Nothing is done when the other window is gone or minimised, or when this window is minimised
  // or maximised.
  if (!IsWindow(otherWindow) || IsIconic(otherWindow) || IsIconic(window) || IsZoomed(window)) return;
  const auto otherVisible = WindowFrameRect(other);
  const auto ownVisible = WindowFrameRect(s.window);
  if (!otherVisible || !ownVisible) return;
  // The invisible borders: where the outer rectangle starts before the visible one.
  const ScreenRect outer = OuterRect(window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // The work area comes from the monitor nearest the other window, not this one.
  if (!GetMonitorInfoW(MonitorFromWindow(otherWindow, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& w = monitor.rcWork;
  const ScreenRect virtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                 GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  const auto place = BesidePosition(*otherVisible, ownVisible->width, ownVisible->height,
                                    {w.left, w.top, w.right - w.left, w.bottom - w.top}, virtualScreen);
  if (!place) return;
  // As in docking, the visible position is shifted by the invisible border. For example, a 7-pixel
  // left border turns x = 200 into 193.
  SetWindowPos(window, nullptr, place->x - (ownVisible->left - outer.left), place->y - (ownVisible->top - outer.top), 0,
               0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfrmMain::BringToFront() {
  HWND window = H(s_->window);
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // A plain SetForegroundWindow is tried first. The input-attach path runs only when it is
  // refused.
  if (SetForegroundWindow(window)) return;
  // Another thread holds the foreground: share its input state for the switch.
  HWND front = GetForegroundWindow();
  const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  const DWORD self = GetCurrentThreadId();
  // The path is abandoned when no thread holds the foreground, when it is this thread, or when
  // attaching fails.
  if (frontThread == 0 || frontThread == self || !AttachThreadInput(self, frontThread, TRUE)) return;
  BringWindowToTop(window);
  SetForegroundWindow(window);
  // The input states are detached again right after the switch.
  AttachThreadInput(self, frontThread, FALSE);
}

void TfrmMain::ReopenBrowserPage() {
  State& s = *s_;
  // Only a bridge page that has opened is reopened, and only when its browser page is gone.
  if (s.pageOpened && !s.pageHost.inWindow) ShowPageInBrowser(*s.pageHost.host, /*onlyWhenGone=*/true);
}

void TfrmMain::OnActivateRequest() {
  State& s = *s_;
  // A second start's request: report that this instance is alive, reopen the browser page, then
  // either show a hidden window (leaving the tray) or bring a visible one to the front.
  SignalAlive();
  ReopenBrowserPage();
  if (!IsWindowVisible(H(s.window))) {
    s.tray.Hide();
    Show();
  } else {
    BringToFront();
  }
}

void TfrmMain::ShowFromTray() {
  State& s = *s_;
  s.tray.Hide();
  Show();
  ReopenBrowserPage();
  // Showing from the tray records a "shown" event and clears the end reason.
  UsageEvent("shown");
  UsageEndReason("");
}

void TfrmMain::QuitFromTray() {
  State& s = *s_;
  // quitting makes the posted WM_CLOSE destroy the window instead of offering the tray.
  s.quitting = true;
  s.tray.Hide();
  PostMessageW(H(s.window), WM_CLOSE, 0, 0);
}

void TfrmMain::OnCloseQuery() {
  State& s = *s_;
  if (s.page) s.page->CancelAsk();
  // The settings window and the skill editor are hidden here once they exist.
  const bool download = s.models->DownloadRunning();
  // While local models run or a download is active, a close that is not a quit shows the close
  // dialog on a ready page, or hides to the tray otherwise.
  if (!s.quitting && (s.models->BrainIsLocal() || s.models->GrounderIsLocal() || download)) {
    if (s.page && s.page->PageReady()) {
      s.page->ShowCloseDialog(download);
    } else {
      HideToTray();
    }
    return;
  }
  if (s.pumpDepth > 0) {
    // Inside a nested message loop of the page (a question, a dialog):
    // close once it has unwound.
    s.quitting = true;
    s.closeDeferred = true;
    return;
  }
  // The posted close has now arrived, so the flag is cleared before destruction.
  s.closePosted = false;
  DestroyWindow(H(s.window));
}

void TfrmMain::StoreBounds() {
  State& s = *s_;
  HWND window = H(s.window);
  if (!s.settings || !s.settings->HasDocument() || !window) return;
  Json& d = s.settings->Document();
  // winMax is always stored. The bounds are kept only for a normal window, so the last normal size
  // survives a maximised or minimised exit.
  const bool maximized = IsZoomed(window) != FALSE;
  d["winMax"] = maximized;
  if (!maximized && !IsIconic(window)) {
    const ScreenRect r = OuterRect(window);
    d["winLeft"] = r.left;
    d["winTop"] = r.top;
    d["winWidth"] = r.width;
    d["winHeight"] = r.height;
  }
  if (Status saved = s.settings->Save(); !saved) LogWarning("The window bounds were not saved: " + saved.error());
}

void TfrmMain::OnDestroy() {
  State& s = *s_;
  // destroyed is set first, so later messages and timer ticks do nothing while the parts are
  // freed.
  s.destroyed = true;
  KillTimer(H(s.window), kTimerId);
  // The exit post waits at most two seconds, whatever the endpoint does.
  UsageClose();
  if (s.usagePosts) s.usagePosts->AtExit();
  StoreBounds();
  // History is saved only when no task runs.
  if (s.session && !s.session->Busy()) s.session->SaveHistory();
  if (s.models) s.models->CancelDownloadForExit();
  // The session stops its task (and waits for it) before anything it reports to goes.
  if (s.chats) s.chats->SetSession(nullptr);
  if (s.page) s.page->StopTakingMessages();
  // The settings page's hooks reach the session, the models and the page;
  // a reset of the retrieval data still running uses the session.
  WaitForReset();
  // The settings page goes first because its hooks reach the session, the models and the page. Its
  // hosts go next, and then the session.
  s.settingsPage.reset();
  s.settingsHost.reset();
  s.settingsWindow.reset();
  s.session.reset();
  s.hearing.reset();  // waits for a voice-typing recognition in flight
  // The restart hook captures the models, so it is cleared before they are freed. appModels is
  // nulled for the same reason.
  SetRestartCrashedBrain({});
  s.appModels = nullptr;
  s.models.reset();  // the local servers stop when freed
  s.pdf.reset();
  s.page.reset();
  s.chats.reset();
  s.pageHost.host.reset();
  s.tray.Hide();
  s.settings.reset();
  // The message loop ends only when this window ends the program.
  if (s.setup.endsProgram) PostQuitMessage(0);
}

void TfrmMain::OnFilesDropped(uintptr_t dropHandle) {
  State& s = *s_;
  HDROP drop = reinterpret_cast<HDROP>(dropHandle);
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the file count. Each length excludes the terminator, so the
  // buffer gets one more and is then trimmed to the length.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(WideToUtf8(path));
  }
  // DragFinish releases the drop handle, and the paths are already copied out.
  DragFinish(drop);
  // The page host is shown again even when there is no page to take the files.
  if (s.pageHost.host) s.pageHost.host->SetVisible(true);
  if (!s.page) return;
  for (const std::string& path : paths) s.page->AddFile(path);
}

// The web view fills the client area and follows its size by itself; the
// line shown without it is centred again.
void TfrmMain::FitPageToClient() { InvalidateRect(H(s_->window), nullptr, TRUE); }

void TfrmMain::Paint() {
  State& s = *s_;
  HWND window = H(s.window);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  // The line is drawn only when the page lives in the browser. With a web view, painting only
  // validates.
  if (!s.pageHost.inWindow) {
    // The page is not in the window: one line saying where it is.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, DpiOf(window));
    // The message font follows this window's dpi and is deselected before it is deleted.
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kLineColour);
    RECT area{};
    GetClientRect(window, &area);
    // The margin is 24 pixels at 96 dpi, for example 36 at 144 dpi.
    const int margin = Scale(24, DpiOf(window));
    InflateRect(&area, -margin, -margin);
    const std::wstring line = Utf8ToWide(kPageInBrowserLine);
    DrawTextW(dc, line.c_str(), -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EndPaint(window, &paint);
}

intptr_t TfrmMain::HandleMessage(WindowHandle handle, unsigned message, uintptr_t wparam, intptr_t lparam) {
  State& s = *s_;
  // The first message, still inside CreateWindowExW, records the handle.
  if (s.window == kNoWindow) s.window = handle;
  HWND window = H(handle);
  if (message == WM_NCDESTROY) {
    // The handle is no longer ours; nothing reaches this object through it.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    s.window = kNoWindow;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (s.destroyed) return DefWindowProcW(window, message, wparam, lparam);
  // RegisterWindowMessageW returns 0 on failure, so a zero id is never treated as the activate or
  // taskbar message.
  if (message == s.activateMessage && message != 0) {
    OnActivateRequest();
    return 0;
  }
  if (message == s.taskbarCreatedMessage && message != 0) {
    s.tray.Restore();
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      // Timer ids other than kTimerId are swallowed.
      if (wparam == kTimerId) OnTimer();
      return 0;
    case WM_CLOSE:
      // WM_CLOSE never reaches DefWindowProcW, so a window is destroyed only through
      // OnCloseQuery's decision.
      OnCloseQuery();
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SIZE:
      FitPageToClient();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = DpiOf(window);
      // Only the minimum track size is set. For example, 500x500 at 120 dpi becomes 625x625.
      limits->ptMinTrackSize = {Scale(kMinWidth, dpi), Scale(kMinHeight, dpi)};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The rectangle Windows suggests for the new dpi is taken as it is.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DROPFILES:
      // wparam is the HDROP of the drop.
      OnFilesDropped(wparam);
      return 0;
    case kTrayMessage:
      // A click shows the window. A menu request runs the menu and acts on Show or Quit.
      if (TTrayIcon::IsClick(lparam)) {
        ShowFromTray();
      } else if (TTrayIcon::IsMenuRequest(lparam)) {
        const TTrayCommand command = s.tray.RunMenu();
        if (command == TTrayCommand::Show) ShowFromTray();
        if (command == TTrayCommand::Quit) QuitFromTray();
      }
      return 0;
    case WM_QUERYENDSESSION:
      // Windows is shutting down: closing is for good, and the record says so
      // before the process may end without WM_DESTROY.
      s.quitting = true;
      ::UsageEvent("windows shutdown");
      UsageEndReason("windows shutdown");
      UsageClose();
      if (s.usagePosts) s.usagePosts->AtExit();
      // The default handling lets the session end.
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_ENDSESSION:
      // The process ends without WM_DESTROY once this returns: keep what the
      // user would otherwise lose.
      if (wparam) {
        StoreBounds();
        if (s.session && !s.session->Busy()) s.session->SaveHistory();
      }
      return 0;
    case WM_POWERBROADCAST:
      if (wparam == PBT_APMSUSPEND) ::UsageEvent("pc sleep");
      if (wparam == PBT_APMRESUMEAUTOMATIC) ::UsageEvent("pc resume");
      // Returning TRUE grants the power request. Only suspend and automatic resume are recorded.
      return TRUE;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
