// The web view host: loads the loader library, starts the browser
// environment and the view asynchronously, wires the view's events to the
// page host events, and keeps the view filling its parent window.
#include "app/webview_page_host.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/page_navigation.h"
#include "app/version.h"
#include "app/webview_page_host_win.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "base/win_include.h"
#include "base/win_path.h"
#include "screen/app_launch.h"

#include <commctrl.h>

using wv2::TComHandler;
using wv2::TComPtr;

namespace {

// Handed to the browser through MakeEnvironmentOptions as the additional browser arguments.
constexpr wchar_t kBrowserArguments[] = L"--disable-gpu --disable-direct-composition";
constexpr UINT_PTR kSubclassId = 0x51564C57;  // any number of our own, unique on the parent

// Asks the system for the message text of hr, trims it and appends the code in hex. If no text
// exists the result is "error 0x…", so a code is always shown.
std::string HresultText(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  // A zero length means the system has no text; the buffer is then left unused.
  std::string text = length ? Trim(WideToUtf8(std::wstring(buffer, length))) : std::string();
  // The system allocated the buffer because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it must be freed
  // with LocalFree.
  if (buffer) LocalFree(buffer);
  char code[16];
  // %08lX pads to eight hex digits, e.g. 5 becomes 0x00000005; "0x" plus eight digits plus the
  // terminator fits in 16 bytes.
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
  return text.empty() ? std::string("error ") + code : text + " (" + code + ")";
}

// The full form of a path, for LoadLibraryW: never a bare name the loader
// would look for along the search path.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // A zero-size query returns the length needed, terminator included.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // If the path cannot be resolved, the input is returned as given.
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The second call returns the length without the terminator, so resizing drops the trailing NUL.
  full.resize(written);
  return full;
}

}  // namespace

// State shared between the host and the control's callbacks. The host holds the only strong
// reference; every handler holds a weak_ptr and does nothing once the core is gone.
struct TWebViewPageHost::TCore {
  HWND parent = nullptr;
  std::string programFolder;
  TWebViewSetup setup;
  TPageHostEvents events;

  // Goes from kStarting to kReady in OnController or to kFailed in Fail. Fail returns early when
  // already failed, so kFailed is final.
  enum class TStage { kStarting, kReady, kFailed } stage = TStage::kStarting;
  std::string failure;

  TComPtr<wv2::ICoreWebView2Environment> environment;
  TComPtr<wv2::ICoreWebView2Controller> controller;
  TComPtr<wv2::ICoreWebView2> view;
  // Filled by the add_ calls in WireEvents; Close hands them back to remove exactly those
  // handlers.
  wv2::TEventToken navigationStarting{}, navigationCompleted{}, messageReceived{}, gotFocus{}, zoomChanged{};

  // The wanted zoom. It is applied when the controller appears, updated by the user's changes, and
  // is what ZoomFactor returns while there is no controller.
  double zoom = 1.0;
  bool visible = true;
  // Set by Open even before the view exists, so OnController can navigate on its behalf.
  bool openRequested = false;
  // Set only after a successful Navigate, so Open never loads the page twice but can retry after a
  // failure.
  bool navigated = false;
  // Set while we change the zoom ourselves, so only the user's changes are reported.
  bool applyingZoom = false;

  struct TEnvironmentWaiter {
    std::function<void(TComPtr<wv2::ICoreWebView2Environment>)> ready;
    std::function<void(const std::string&)> failed;
  };
  // Callers that asked for the environment before it existed. The queue is emptied exactly once,
  // by OnEnvironment on success or by Fail.
  std::vector<TEnvironmentWaiter> environmentWaiters;

  void Fail(const std::string& error);
  void OnEnvironment(HRESULT result, wv2::ICoreWebView2Environment* created,
                     const std::weak_ptr<TCore>& self);
  void OnController(HRESULT result, wv2::ICoreWebView2Controller* created, const std::weak_ptr<TCore>& self);
  void WireEvents(const std::weak_ptr<TCore>& self);
  void Fit();
  void ApplyZoom();
  Status Navigate();
  void Close();
};

namespace {

// Follows the parent's size and position while the host lives.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
  // data is the core pointer given to SetWindowSubclass. The host removes the subclass before it
  // releases the core, so the pointer is valid whenever this runs.
  auto* core = reinterpret_cast<TWebViewPageHost::TCore*>(data);
  if (message == WM_SIZE) {
    core->Fit();
  } else if (message == WM_MOVE && core->controller) {
    // Pop-ups of the page (a select's list) are placed from the parent's position.
    core->controller->NotifyParentWindowPositionChanged(core->controller.get());
  }
  // Every message, resize included, is still passed on to the parent's own handling.
  return DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace

// Records the failure, tears down the view, tells the user once, then informs the waiters and
// onFailed, in that order.
void TWebViewPageHost::TCore::Fail(const std::string& error) {
  if (stage == TStage::kFailed) return;
  stage = TStage::kFailed;
  failure = error;
  LogError("Web view: " + error);
  // Removing the handlers and closing the controller first means no view event arrives while the
  // box is open.
  Close();
  // The message box is modal and pumps messages: keep the state consistent
  // before it, and take the waiters out first so none runs twice.
  auto waiters = std::move(environmentWaiters);
  environmentWaiters.clear();
  // Static, so it is shared by every host in the process: only the first failure of the run shows
  // a box, even across the main and settings windows.
  static std::atomic<bool> shown{false};
  if (setup.showErrorBox && !shown.exchange(true)) {
    MessageBoxW(parent, Utf8ToWide(error).c_str(), Utf8ToWide(kAppTitle).c_str(), MB_OK | MB_ICONERROR);
  }
  for (auto& waiter : waiters) {
    if (waiter.failed) waiter.failed(error);
  }
  // Called after the box has been closed, when the user has already seen the error.
  if (setup.onFailed) setup.onFailed(error);
}

// On success it keeps the environment, serves the queued waiters, then asks for the controller.
// The completion handler captures only the weak self.
void TWebViewPageHost::TCore::OnEnvironment(HRESULT result, wv2::ICoreWebView2Environment* created,
                                            const std::weak_ptr<TCore>& self) {
  if (FAILED(result) || !created) {
    // A success code with a null environment is still a failure, reported as E_POINTER.
    Fail("The web view could not start: " + HresultText(FAILED(result) ? result : E_POINTER));
    return;
  }
  environment = TComPtr<wv2::ICoreWebView2Environment>::Share(created);
  // Moved out before the calls, so a waiter that queues or calls into the core does not disturb
  // the loop; with the environment now set, such a call is served at once.
  auto waiters = std::move(environmentWaiters);
  environmentWaiters.clear();
  for (auto& waiter : waiters) {
    if (waiter.ready) waiter.ready(environment);
  }
  auto handler = TComHandler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Make(
      [self](HRESULT result, wv2::ICoreWebView2Controller* controller) {
        if (auto core = self.lock()) core->OnController(result, controller, self);
        return S_OK;
      });
  // The view is created inside parent, the same window the subclass watches.
  const HRESULT started =
      environment->CreateCoreWebView2Controller(environment.get(), parent, handler.get());
  if (FAILED(started)) Fail("The web view could not be created: " + HresultText(started));
}

void TWebViewPageHost::TCore::OnController(HRESULT result, wv2::ICoreWebView2Controller* created,
                                           const std::weak_ptr<TCore>& self) {
  // A controller that arrives after a failure is dropped; the core stays failed.
  if (stage == TStage::kFailed) return;
  if (FAILED(result) || !created) {
    Fail("The web view could not be created: " + HresultText(FAILED(result) ? result : E_POINTER));
    return;
  }
  controller = TComPtr<wv2::ICoreWebView2Controller>::Share(created);
  // Without the view inside the controller nothing can be shown, so that case fails the whole
  // host.
  const HRESULT got = controller->get_CoreWebView2(controller.get(), view.Out());
  if (FAILED(got) || !view) {
    Fail("The web view has no page view: " + HresultText(FAILED(got) ? got : E_POINTER));
    return;
  }
  // The page talks through web messages only; no native objects in its script.
  TComPtr<wv2::ICoreWebView2Settings> settings;
  // Settings that cannot be read are skipped; the view still starts with its defaults.
  if (SUCCEEDED(view->get_Settings(view.get(), settings.Out())) && settings) {
    settings->put_AreHostObjectsAllowed(settings.get(), FALSE);
    // F5 or Alt+Left would throw the page away under a running task; the
    // page's own keys and text editing stay.
    if (auto later = settings.Query<wv2::ICoreWebView2Settings3>()) {
      later->put_AreBrowserAcceleratorKeysEnabled(later.get(), FALSE);
    }
  }
  // Events are wired before the stage becomes ready and before any navigation, so the first page
  // load and its messages are not missed.
  WireEvents(self);
  stage = TStage::kReady;
  // Sizing comes before showing, so the view never appears at the wrong size.
  Fit();
  controller->put_IsVisible(controller.get(), visible ? TRUE : FALSE);
  ApplyZoom();
  // Open ran before the view existed and returned success. A failure here can only be logged,
  // because Open has no way left to report it.
  if (openRequested) {
    const Status opened = Navigate();
    if (!opened.ok()) LogError(opened.error());
  }
}

// Registers five handlers that each lock the weak self and return S_OK whatever happens. The local
// owners end with this method, so afterwards the handlers live only through the view's and
// controller's references.
void TWebViewPageHost::TCore::WireEvents(const std::weak_ptr<TCore>& self) {
  auto starting = TComHandler<wv2::ICoreWebView2NavigationStartingEventHandler>::Make(
      [self](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
        auto core = self.lock();
        if (!core || !args) return S_OK;
        LPWSTR uri = nullptr;
        if (FAILED(args->vtbl->get_Uri(args, &uri))) return S_OK;
        const std::string address = wv2::TakeCoTaskString(uri);
        // Three outcomes: allow the navigation, cancel it and open the address outside, or cancel
        // it and log.
        const TNavigationAction action = DecideNavigation(address, core->programFolder, core->setup.pageFile);
        if (action == TNavigationAction::kAllow) return S_OK;
        // Cancelled first, so the view never leaves the agent page even when the address is handed
        // to the browser.
        args->vtbl->put_Cancel(args, TRUE);
        if (action == TNavigationAction::kOpenInBrowser) {
          if (core->setup.openExternal) {
            core->setup.openExternal(address);
          } else {
            // No opener was supplied, so the shell opens the address with the default program.
            ShellOpen(address, "");
          }
        } else {
          LogWarning("Web view: a navigation to \"" + address + "\" was refused");
        }
        return S_OK;
      });
  view->add_NavigationStarting(view.get(), starting.get(), &navigationStarting);

  auto completed = TComHandler<wv2::ICoreWebView2NavigationCompletedEventHandler>::Make(
      [self](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
        auto core = self.lock();
        if (!core) return S_OK;
        // A cancelled navigation (a link sent to the browser) completes too,
        // unsuccessfully, while the page stays as it was: not a load.
        BOOL success = FALSE;
        // Missing arguments or an unreadable result both count as failure, so no load is reported.
        if (args) args->vtbl->get_IsSuccess(args, &success);
        if (!success) return S_OK;
        // A copy of the callback is called, so a SetEvents from inside it cannot destroy the
        // function while it runs.
        auto loaded = core->events.onPageLoaded;
        if (loaded) loaded();
        return S_OK;
      });
  view->add_NavigationCompleted(view.get(), completed.get(), &navigationCompleted);

  auto message = TComHandler<wv2::ICoreWebView2WebMessageReceivedEventHandler>::Make(
      [self](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto core = self.lock();
        if (!core || !args) return S_OK;
        LPWSTR text = nullptr;
        // The page posts strings; anything else is not a message of ours.
        if (FAILED(args->vtbl->TryGetWebMessageAsString(args, &text))) return S_OK;
        const std::string received = wv2::TakeCoTaskString(text);
        auto deliver = core->events.onMessage;
        if (deliver) deliver(received);
        return S_OK;
      });
  view->add_WebMessageReceived(view.get(), message.get(), &messageReceived);

  auto focus = TComHandler<wv2::ICoreWebView2FocusChangedEventHandler>::Make(
      [self](wv2::ICoreWebView2Controller*, wv2::TComObject*) {
        auto core = self.lock();
        if (!core) return S_OK;
        auto focused = core->events.onGotFocus;
        if (focused) focused();
        return S_OK;
      });
  controller->add_GotFocus(controller.get(), focus.get(), &gotFocus);

  auto zoomed = TComHandler<wv2::ICoreWebView2ZoomFactorChangedEventHandler>::Make(
      [self](wv2::ICoreWebView2Controller* sender, wv2::TComObject*) {
        auto core = self.lock();
        if (!core || core->applyingZoom || !sender) return S_OK;
        double factor = 0;
        // An unreadable or non-positive factor is neither stored nor reported.
        if (FAILED(sender->vtbl->get_ZoomFactor(sender, &factor)) || factor <= 0) return S_OK;
        // Stored so ZoomFactor and later ApplyZoom keep the user's choice.
        core->zoom = factor;
        auto changed = core->events.onZoomChanged;
        if (changed) changed(factor);
        return S_OK;
      });
  controller->add_ZoomFactorChanged(controller.get(), zoomed.get(), &zoomChanged);
}

// Sets the view's bounds to the parent's client rectangle. It does nothing until the controller
// exists; OnController calls it once the controller is there.
void TWebViewPageHost::TCore::Fit() {
  if (!controller) return;
  RECT area{};
  GetClientRect(parent, &area);
  controller->put_Bounds(controller.get(), area);
}

void TWebViewPageHost::TCore::ApplyZoom() {
  // A non-positive zoom is never passed on; SetZoomFactor and the factory already refuse one.
  if (!controller || zoom <= 0) return;
  applyingZoom = true;
  controller->put_ZoomFactor(controller.get(), zoom);
  applyingZoom = false;
}

// Requires a view: Open checks for one, and OnController calls this only after the view is set.
Status TWebViewPageHost::TCore::Navigate() {
  const std::string address = AgentPageAddress(programFolder, setup.pageFile);
  const HRESULT result = view->Navigate(view.get(), Utf8ToWide(address).c_str());
  // navigated stays false on failure, so a later Open tries again.
  if (FAILED(result)) return MakeError("The web view could not open " + address + ": " + HresultText(result));
  navigated = true;
  return {};
}

// Hands back each handler by its token, closes the controller and releases both pointers. A second
// call finds them empty and does nothing, so Fail followed by the destructor is fine.
void TWebViewPageHost::TCore::Close() {
  if (view) {
    view->remove_NavigationStarting(view.get(), navigationStarting);
    view->remove_NavigationCompleted(view.get(), navigationCompleted);
    view->remove_WebMessageReceived(view.get(), messageReceived);
  }
  if (controller) {
    controller->remove_GotFocus(controller.get(), gotFocus);
    controller->remove_ZoomFactorChanged(controller.get(), zoomChanged);
    controller->Close(controller.get());
  }
  // The environment is kept so WhenEnvironmentReady can still serve it; the destructor releases
  // it.
  view.Reset();
  controller.Reset();
}

TWebViewPageHost::TWebViewPageHost(std::shared_ptr<TCore> core) : core_(std::move(core)) {
  // The raw core pointer is valid because the host holds the core for its whole life.
  SetWindowSubclass(core_->parent, &ParentProc, kSubclassId, reinterpret_cast<DWORD_PTR>(core_.get()));
}

TWebViewPageHost::~TWebViewPageHost() {
  // Removed before anything else, so no resize reaches a core that is being torn down.
  RemoveWindowSubclass(core_->parent, &ParentProc, kSubclassId);
  core_->Close();
  // Later completions find the core gone (their weak references expire) and do nothing.
  core_->environmentWaiters.clear();
  core_->environment.Reset();
}

void TWebViewPageHost::SetEvents(TPageHostEvents events) { core_->events = std::move(events); }

// A failed host returns the stored failure. Before the view exists it only records the request and
// succeeds; after one successful load it does nothing.
Status TWebViewPageHost::Open() {
  if (core_->stage == TCore::TStage::kFailed) return MakeError(core_->failure);
  core_->openRequested = true;
  if (!core_->view || core_->navigated) return {};
  return core_->Navigate();
}

// Returns false when there is no view or the script could not be started; the script's outcome is
// never reported.
bool TWebViewPageHost::RunScript(const std::string& call) {
  if (!core_->view) return false;
  // The result is not needed; a failing script is ignored, as a page call should be.
  auto done = TComHandler<wv2::ICoreWebView2ExecuteScriptCompletedHandler>::Make({});
  return SUCCEEDED(core_->view->ExecuteScript(core_->view.get(), Utf8ToWide(call).c_str(), done.get()));
}

// Prefers the controller's live factor, and falls back to the stored zoom before the controller
// exists or when reading fails.
double TWebViewPageHost::ZoomFactor() const {
  double factor = 0;
  if (core_->controller && SUCCEEDED(core_->controller->get_ZoomFactor(core_->controller.get(), &factor)) &&
      factor > 0) {
    return factor;
  }
  return core_->zoom;
}

// Stored even before the controller exists, so OnController applies it when the view appears.
void TWebViewPageHost::SetZoomFactor(double factor) {
  if (factor <= 0) return;
  core_->zoom = factor;
  core_->ApplyZoom();
}

// Does nothing before the controller exists.
void TWebViewPageHost::Focus() {
  if (core_->controller) core_->controller->MoveFocus(core_->controller.get(), wv2::kMoveFocusProgrammatic);
}

void TWebViewPageHost::SetVisible(bool visible) {
  // Kept so OnController applies the latest visibility when the view appears.
  core_->visible = visible;
  if (core_->controller) core_->controller->put_IsVisible(core_->controller.get(), visible ? TRUE : FALSE);
}

void TWebViewPageHost::Resize() { core_->Fit(); }

// Serves the caller at once when the host has failed or the environment exists; otherwise queues
// both callbacks until OnEnvironment or Fail.
void TWebViewPageHost::WhenEnvironmentReady(
    std::function<void(TComPtr<wv2::ICoreWebView2Environment>)> ready,
    std::function<void(const std::string& error)> failed) {
  if (core_->stage == TCore::TStage::kFailed) {
    if (failed) failed(core_->failure);
  } else if (core_->environment) {
    if (ready) ready(core_->environment);
  } else {
    core_->environmentWaiters.push_back({std::move(ready), std::move(failed)});
  }
}

Result<std::unique_ptr<TPageHost>> CreateWebViewPageHost(void* parentWindow, const std::string& programFolder,
                                                         TWebViewSetup setup) {
  const HWND parent = static_cast<HWND>(parentWindow);
  // Checked first, because the subclass and the view both need a live window.
  if (!parent || !IsWindow(parent)) return MakeError("The web view needs a parent window");

  const std::string loaderPath = JoinPath(programFolder, "win64\\WebView2Loader.dll");
  const std::wstring loaderFullPath = FullPath(loaderPath);
  // Checking up front turns a missing file into a "missing" message rather than a vaguer load
  // error.
  const DWORD attributes = GetFileAttributesW(loaderFullPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return MakeError("The web view loader is missing: " + loaderPath);
  }
  // No system dialog about a damaged file: the caller reports it.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  const HMODULE loader = LoadLibraryW(loaderFullPath.c_str());
  // Read at once, before SetThreadErrorMode can overwrite the last error.
  const DWORD loadError = GetLastError();
  // The previous mode is restored whether or not the load worked.
  SetThreadErrorMode(previousMode, nullptr);
  if (!loader) {
    return MakeError("The web view loader could not be loaded: " + loaderPath + ": " + SystemErrorText(loadError));
  }
  // The loader stays loaded for the rest of the run: the browser objects it
  // hands out may still call into it.
  const auto create = reinterpret_cast<wv2::TCreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(loader, wv2::kCreateEnvironmentExport)));
  if (!create) {
    return MakeError("The web view loader " + loaderPath + " has no " + wv2::kCreateEnvironmentExport);
  }

  // The control lives in a single-threaded apartment and calls back through
  // this thread's message loop. The apartment stays for the thread's life.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_OK and S_FALSE, an apartment of the same kind already open, both go on; only a thread
  // already in another apartment model is refused.
  if (apartment == RPC_E_CHANGED_MODE) {
    return MakeError("The web view needs a single-threaded COM apartment on the main thread");
  }

  // The core and the host exist before the environment is requested, so the subclass is in place
  // and the completion has a core to reach.
  auto core = std::make_shared<TWebViewPageHost::TCore>();
  core->parent = parent;
  core->programFolder = programFolder;
  // A non-positive stored zoom falls back to 1.0; for example 0 becomes 1.0 while 1.25 is kept. It
  // is read before setup is moved away.
  core->zoom = setup.zoomFactor > 0 ? setup.zoomFactor : 1.0;
  core->setup = std::move(setup);
  auto host = std::make_unique<TWebViewPageHost>(core);

  // Weak, so a completion still pending after the host is gone does not keep the core alive.
  const std::weak_ptr<TWebViewPageHost::TCore> self = core;
  auto created = TComHandler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Make(
      [self](HRESULT result, wv2::ICoreWebView2Environment* environment) {
        if (auto core = self.lock()) core->OnEnvironment(result, environment, self);
        return S_OK;
      });
  const auto options = wv2::MakeEnvironmentOptions(kBrowserArguments);
  // Browser data goes to agent\cache under the program folder and is passed as a full path.
  const std::string userData = JoinPath(programFolder, "agent\\cache");
  const HRESULT started = create(nullptr, FullPath(userData).c_str(), options.get(), created.get());
  // This code is given its own message because it means there is no runtime to start.
  if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    return MakeError("The WebView2 runtime is not installed (" + HresultText(started) + ")");
  }
  // On any early return the host is destroyed here: its destructor removes the subclass, and the
  // pending completion then finds its weak reference expired.
  if (FAILED(started)) return MakeError("The web view could not start: " + HresultText(started));
  return std::unique_ptr<TPageHost>(std::move(host));
}
