// A stand-in for the browser control's loader library, for the web view host
// tests on a machine without the browser runtime. Built as a DLL the tests
// copy into a program folder as win64\WebView2Loader.dll.
//
// It plays the browser through the same COM tables the host calls: an
// environment, controllers and views that log what they are asked to do,
// call back later from the message loop (a thread timer) as the real control
// does, and print "PDF" files that hold the HTML they were given. Test hooks
// (exported functions below) choose a failure mode, read the log and play
// the user (a posted web message, a zoom, a link, the focus).
//
// Built a second time with FAKE_WITHOUT_ENTRY: a valid DLL that lacks the
// loader's entry point. Everything runs on the thread that made the
// environment (the test's main thread).
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "app/webview2_com_win.h"

using namespace wv2;

namespace {

// Converts UTF-16 to UTF-8 in two passes: the first, with -1, measures the length including the
// terminating null, so the string gets size - 1 characters; the second writes all size bytes, the
// null landing in the slot std::string keeps after its last character. Null text or a failed
// measure gives "".
std::string Narrow(const wchar_t* text) {
  if (!text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Allocated with CoTaskMemAlloc because COM string results are freed by the caller with
// CoTaskMemFree; null when allocation fails.
LPWSTR CoTaskCopy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) wcscpy(copy, text.c_str());
  return copy;
}

// The failure mode chosen by FakeWebViewReset. Queued calls read it when they run, not when they
// were queued.
std::string g_mode = "ok";
// Newline-terminated lines, handed out by FakeWebViewLog.
std::string g_log;

void Note(const std::string& line) { g_log += line + "\n"; }

// Calls made later, from the message loop, as the real control's callbacks are.
std::deque<std::function<void()>> g_later;

// Kills this one-shot timer and moves the queue out before running it, so calls queued by these
// calls (as StartNavigation queues its completion) go into a fresh queue and run on a later timer,
// never in this pass. Each Later sets its own timer, so later timers may find the queue empty and
// do nothing.
void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto calls = std::move(g_later);
  g_later.clear();
  for (auto& call : calls) call();
}

// A thread timer with no window: its callback runs only when this thread's message loop dispatches
// WM_TIMER, so a test must pump messages before it sees any callback.
void Later(std::function<void()> call) {
  g_later.push_back(std::move(call));
  SetTimer(nullptr, 0, 1, &RunLater);
}

// The objects live for the whole run: their reference counts are kept but
// never free them, so a late callback can never touch freed memory here.
template <typename Self>
ULONG STDMETHODCALLTYPE AddRefOf(Self*) {
  // Constant answers: the numbers returned say nothing about how many references are held.
  return 2;
}
template <typename Self>
ULONG STDMETHODCALLTYPE ReleaseOf(Self*) {
  return 1;
}
template <typename Self, const IID&... kIids>
HRESULT STDMETHODCALLTYPE QueryOf(Self* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The fold matches IUnknown or any listed IID and hands back the same pointer for all, which
  // works because each listed interface is served by the one table at the object's start.
  if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, kIids) || ...)) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// ---- Event arguments. ----

struct TStartingArgs {
  // The table pointer comes first so a pointer to the struct is also the COM interface pointer;
  // the reinterpret_casts in the methods below rely on this layout.
  const ICoreWebView2NavigationStartingEventArgs::Vtbl* vtbl;
  std::wstring uri;
  // Set by the handler through put_Cancel and read by StartNavigation after Invoke returns.
  BOOL cancel = FALSE;
};
using StartingSelf = ICoreWebView2NavigationStartingEventArgs;
HRESULT STDMETHODCALLTYPE GetUri(StartingSelf* self, LPWSTR* uri) {
  *uri = CoTaskCopy(reinterpret_cast<TStartingArgs*>(self)->uri);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PutCancel(StartingSelf* self, BOOL cancel) {
  reinterpret_cast<TStartingArgs*>(self)->cancel = cancel;
  return S_OK;
}
// Designated initializers leave every table entry not named here a null pointer, so the host may
// call only the methods listed.
constexpr StartingSelf::Vtbl kStartingArgs = {
    .unknown = {&QueryOf<StartingSelf, StartingSelf::iid>, &AddRefOf<StartingSelf>, &ReleaseOf<StartingSelf>},
    .get_Uri = &GetUri,
    .put_Cancel = &PutCancel,
};

struct TCompletedArgs {
  const ICoreWebView2NavigationCompletedEventArgs::Vtbl* vtbl;
  // Copied in by Complete and read back by get_IsSuccess.
  BOOL success;
};
using CompletedSelf = ICoreWebView2NavigationCompletedEventArgs;
HRESULT STDMETHODCALLTYPE GetIsSuccess(CompletedSelf* self, BOOL* success) {
  *success = reinterpret_cast<TCompletedArgs*>(self)->success;
  return S_OK;
}
constexpr CompletedSelf::Vtbl kCompletedArgs = {
    .unknown = {&QueryOf<CompletedSelf, CompletedSelf::iid>, &AddRefOf<CompletedSelf>, &ReleaseOf<CompletedSelf>},
    .get_IsSuccess = &GetIsSuccess,
};

struct TMessageArgs {
  const ICoreWebView2WebMessageReceivedEventArgs::Vtbl* vtbl;
  std::wstring text;
};
using MessageSelf = ICoreWebView2WebMessageReceivedEventArgs;
// Hands the posted text back as a caller-owned copy and reports success.
HRESULT STDMETHODCALLTYPE TryGetString(MessageSelf* self, LPWSTR* text) {
  *text = CoTaskCopy(reinterpret_cast<TMessageArgs*>(self)->text);
  return S_OK;
}
constexpr MessageSelf::Vtbl kMessageArgs = {
    .unknown = {&QueryOf<MessageSelf, MessageSelf::iid>, &AddRefOf<MessageSelf>, &ReleaseOf<MessageSelf>},
    .TryGetWebMessageAsString = &TryGetString,
};

// ---- Settings. ----

struct TSettings {
  const ICoreWebView2Settings3::Vtbl* vtbl;
  // The owning controller's index, used to tag log lines.
  int index;
};
// Logs "host-objects[i] 1" or "host-objects[i] 0".
HRESULT STDMETHODCALLTYPE PutHostObjects(ICoreWebView2Settings* self, BOOL allowed) {
  Note("host-objects[" + std::to_string(reinterpret_cast<TSettings*>(self)->index) + "] " + std::to_string(allowed));
  return S_OK;
}
// The same TSettings serves both tables, since the Settings3 table starts with the Settings one.
HRESULT STDMETHODCALLTYPE PutBrowserKeys(ICoreWebView2Settings3* self, BOOL enabled) {
  Note("browser-keys[" + std::to_string(reinterpret_cast<TSettings*>(self)->index) + "] " + std::to_string(enabled));
  return S_OK;
}
// Listing both IIDs lets the host move from ICoreWebView2Settings to ICoreWebView2Settings3
// through QueryInterface and get the same pointer back.
constexpr ICoreWebView2Settings3::Vtbl kSettings = {
    .base =
        {
            .unknown = {&QueryOf<ICoreWebView2Settings, ICoreWebView2Settings::iid, ICoreWebView2Settings3::iid>,
                        &AddRefOf<ICoreWebView2Settings>, &ReleaseOf<ICoreWebView2Settings>},
            .put_AreHostObjectsAllowed = &PutHostObjects,
        },
    .put_AreBrowserAcceleratorKeysEnabled = &PutBrowserKeys,
};

// ---- The view. ----

struct TView {
  const ICoreWebView2_7::Vtbl* vtbl;
  int index;
  // Embedded in the view; GetSettings hands out its address.
  TSettings settings;
  std::string html;  // the last string navigated to
  // One handler per event: adding another replaces it, and removing clears it whatever token is
  // passed.
  TComPtr<ICoreWebView2NavigationStartingEventHandler> starting;
  TComPtr<ICoreWebView2NavigationCompletedEventHandler> completed;
  TComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
};

TView* ViewOf(void* self) { return reinterpret_cast<TView*>(self); }
ICoreWebView2* AsView(TView* view) { return reinterpret_cast<ICoreWebView2*>(view); }
// Tag("zoom", 0) gives "zoom[0]".
std::string Tag(const char* what, int index) { return std::string(what) + "[" + std::to_string(index) + "]"; }

// The arguments live on the stack and are valid only during Invoke; with no handler nothing
// happens.
void Complete(TView* view, BOOL success) {
  TCompletedArgs args{&kCompletedArgs, success};
  if (view->completed) {
    view->completed->Invoke(view->completed.get(), AsView(view),
                            reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(&args));
  }
}

// A navigation as the page or the user starts it: the starting event may
// cancel it; either way it completes (a cancelled one unsuccessfully).
void StartNavigation(TView* view, const std::wstring& uri) {
  // Two separate timer passes: the starting event (which may cancel) in one, and completion in a
  // later one, so the host never sees both in the same turn of its message loop. `view` is a raw
  // pointer, usable later only because views are never freed.
  Later([view, uri] {
    TStartingArgs args{&kStartingArgs, uri};
    if (view->starting) {
      view->starting->Invoke(view->starting.get(), AsView(view),
                             reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(&args));
    }
    // Logs "loaded[i] <uri>", or "cancelled[i] <uri>" when the handler set cancel.
    Note(Tag(args.cancel ? "cancelled" : "loaded", view->index) + " " + Narrow(uri.c_str()));
    const BOOL success = !args.cancel;
    Later([view, success] { Complete(view, success); });
  });
}

using ViewSelf = ICoreWebView2;
// Returns the embedded settings without counting a reference.
HRESULT STDMETHODCALLTYPE GetSettings(ViewSelf* self, ICoreWebView2Settings** settings) {
  *settings = reinterpret_cast<ICoreWebView2Settings*>(&ViewOf(self)->settings);
  return S_OK;
}
// The local file a "file:///" address names ("" for any other address).
std::wstring LocalFileOf(const std::wstring& uri) {
  const std::wstring scheme = L"file:///";
  if (uri.compare(0, scheme.size(), scheme) != 0) return {};
  std::string bytes;
  const std::string narrow = Narrow(uri.c_str() + scheme.size());
  for (size_t i = 0; i < narrow.size(); ++i) {
    // A '%' needs two characters after it to be decoded; one near the end is copied as it stands.
    if (narrow[i] == '%' && i + 2 < narrow.size()) {
      bytes += static_cast<char>(std::stoi(narrow.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += narrow[i] == '/' ? '\\' : narrow[i];
    }
  }
  // Widened with the same two-pass measure-then-write scheme as Narrow.
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, nullptr, 0);
  std::wstring path(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, path.data(), size);
  return path;
}

HRESULT STDMETHODCALLTYPE Navigate(ViewSelf* self, LPCWSTR uri) {
  TView* view = ViewOf(self);
  Note(Tag("navigate", view->index) + " " + Narrow(uri));
  // A local document is read as it is loaded (the page of a file).
  const std::wstring file = LocalFileOf(uri);
  std::ifstream in(file.c_str(), std::ios::binary);
  if (!file.empty() && in) {
    view->html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Note(Tag("read-file", view->index) + " " + Narrow(file.c_str()));
  }
  StartNavigation(view, uri);
  return S_OK;
}
// As documented, strings of more than 2 MB are refused.
HRESULT STDMETHODCALLTYPE NavigateToString(ViewSelf* self, LPCWSTR html) {
  // wcslen counts UTF-16 units of 2 bytes each, so 1,048,576 characters (exactly 2 MB) pass and
  // 1,048,577 are refused.
  if (wcslen(html) * sizeof(wchar_t) > 2u * 1024 * 1024) return E_INVALIDARG;
  TView* view = ViewOf(self);
  view->html = Narrow(html);
  Note(Tag("navigate-string", view->index) + " " + std::to_string(view->html.size()));
  // Strings raise no starting event, only completion; in "html-fails" it completes unsuccessfully,
  // though html is already stored and logged.
  Later([view] { Complete(view, g_mode == "html-fails" ? FALSE : TRUE); });
  return S_OK;
}
// Tokens are fixed per event kind (1 to 5), since each event holds one handler.
HRESULT STDMETHODCALLTYPE AddStarting(ViewSelf* self, ICoreWebView2NavigationStartingEventHandler* handler,
                                      TEventToken* token) {
  ViewOf(self)->starting = TComPtr<ICoreWebView2NavigationStartingEventHandler>::Share(handler);
  token->value = 1;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RemoveStarting(ViewSelf* self, TEventToken) {
  ViewOf(self)->starting.Reset();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE AddCompleted(ViewSelf* self, ICoreWebView2NavigationCompletedEventHandler* handler,
                                       TEventToken* token) {
  ViewOf(self)->completed = TComPtr<ICoreWebView2NavigationCompletedEventHandler>::Share(handler);
  token->value = 2;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RemoveCompleted(ViewSelf* self, TEventToken) {
  ViewOf(self)->completed.Reset();
  return S_OK;
}
// The script is logged whole, and its completion always reports S_OK with the JSON text "null".
HRESULT STDMETHODCALLTYPE ExecuteScript(ViewSelf* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  Note(Tag("script", ViewOf(self)->index) + " " + Narrow(script));
  auto handler = TComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::Share(done);
  Later([handler] {
    if (handler) handler->Invoke(handler.get(), S_OK, L"null");
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE AddMessage(ViewSelf* self, ICoreWebView2WebMessageReceivedEventHandler* handler,
                                     TEventToken* token) {
  ViewOf(self)->message = TComPtr<ICoreWebView2WebMessageReceivedEventHandler>::Share(handler);
  token->value = 3;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RemoveMessage(ViewSelf* self, TEventToken) {
  ViewOf(self)->message.Reset();
  return S_OK;
}
// Writes a header line followed by the stored html and reports whether the stream stayed good; in
// "print-fails" nothing is written and FALSE is reported. The error code passed is S_OK either
// way, and the settings argument is ignored.
HRESULT STDMETHODCALLTYPE PrintToPdf(ICoreWebView2_7* self, LPCWSTR path, TComObject*,
                                     ICoreWebView2PrintToPdfCompletedHandler* done) {
  TView* view = ViewOf(self);
  Note(Tag("print", view->index) + " " + Narrow(path));
  BOOL written = FALSE;
  if (g_mode != "print-fails") {
    std::ofstream file(path, std::ios::binary);
    file << "%PDF-1.4 (stand-in)\n" << view->html;
    written = file.good() ? TRUE : FALSE;
  }
  auto handler = TComPtr<ICoreWebView2PrintToPdfCompletedHandler>::Share(done);
  Later([handler, written] { handler->Invoke(handler.get(), S_OK, written); });
  return S_OK;
}
// In "old-runtime" the ICoreWebView2_7 interface is refused, so the host sees a control that
// cannot print; the mode is read on each query.
HRESULT STDMETHODCALLTYPE QueryView(ViewSelf* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  const bool printing = g_mode != "old-runtime";
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, ICoreWebView2::iid) ||
      (printing && IsEqualIID(iid, ICoreWebView2_7::iid))) {
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The base table holds the ICoreWebView2 methods and PrintToPdf extends it, so one view pointer
// serves both interfaces.
constexpr ICoreWebView2_7::Vtbl kView = {
    .base =
        {
            .unknown = {&QueryView, &AddRefOf<ViewSelf>, &ReleaseOf<ViewSelf>},
            .get_Settings = &GetSettings,
            .Navigate = &Navigate,
            .NavigateToString = &NavigateToString,
            .add_NavigationStarting = &AddStarting,
            .remove_NavigationStarting = &RemoveStarting,
            .add_NavigationCompleted = &AddCompleted,
            .remove_NavigationCompleted = &RemoveCompleted,
            .ExecuteScript = &ExecuteScript,
            .add_WebMessageReceived = &AddMessage,
            .remove_WebMessageReceived = &RemoveMessage,
        },
    .PrintToPdf = &PrintToPdf,
};

// ---- The controller. ----

struct TController {
  // The index is the controller's place in g_controllers, shared by its view and settings so their
  // log tags match.
  const ICoreWebView2Controller::Vtbl* vtbl;
  int index;
  // The window the host passed, returned by FakeWebViewParent.
  HWND parent;
  double zoom = 1.0;
  TView view;
  TComPtr<ICoreWebView2ZoomFactorChangedEventHandler> zoomChanged;
  TComPtr<ICoreWebView2FocusChangedEventHandler> gotFocus;
};

using ControllerSelf = ICoreWebView2Controller;
TController* ControllerOf(ControllerSelf* self) { return reinterpret_cast<TController*>(self); }

// Invoked on the calling thread with null arguments; the handler reads the new factor through
// get_ZoomFactor.
void RaiseZoomChanged(TController* controller) {
  if (controller->zoomChanged) {
    controller->zoomChanged->Invoke(controller->zoomChanged.get(), reinterpret_cast<ControllerSelf*>(controller),
                                    nullptr);
  }
}

HRESULT STDMETHODCALLTYPE PutIsVisible(ControllerSelf* self, BOOL visible) {
  Note(Tag("visible", ControllerOf(self)->index) + " " + std::to_string(visible));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PutBounds(ControllerSelf* self, RECT bounds) {
  Note(Tag("bounds", ControllerOf(self)->index) + " " + std::to_string(bounds.left) + "," +
       std::to_string(bounds.top) + "," + std::to_string(bounds.right) + "," + std::to_string(bounds.bottom));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetZoom(ControllerSelf* self, double* zoom) {
  *zoom = ControllerOf(self)->zoom;
  return S_OK;
}
// A zoom set by the host is reported like the user's, as the control does.
HRESULT STDMETHODCALLTYPE PutZoom(ControllerSelf* self, double zoom) {
  // "%.2f" logs 1.25 as "zoom[0] 1.25" and 1.0 as "zoom[0] 1.00". The changed event fires before
  // this call returns.
  TController* controller = ControllerOf(self);
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", zoom);
  Note(Tag("zoom", controller->index) + " " + text);
  controller->zoom = zoom;
  RaiseZoomChanged(controller);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE AddZoomChanged(ControllerSelf* self, ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                         TEventToken* token) {
  ControllerOf(self)->zoomChanged = TComPtr<ICoreWebView2ZoomFactorChangedEventHandler>::Share(handler);
  token->value = 4;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RemoveZoomChanged(ControllerSelf* self, TEventToken) {
  ControllerOf(self)->zoomChanged.Reset();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE MoveFocus(ControllerSelf* self, TMoveFocusReason reason) {
  // The reason is logged as its integer value.
  Note(Tag("focus", ControllerOf(self)->index) + " " + std::to_string(static_cast<int>(reason)));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE AddGotFocus(ControllerSelf* self, ICoreWebView2FocusChangedEventHandler* handler,
                                      TEventToken* token) {
  ControllerOf(self)->gotFocus = TComPtr<ICoreWebView2FocusChangedEventHandler>::Share(handler);
  token->value = 5;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE RemoveGotFocus(ControllerSelf* self, TEventToken) {
  ControllerOf(self)->gotFocus.Reset();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE NotifyMoved(ControllerSelf*) { return S_OK; }
// Only logged: the controller stays in g_controllers and keeps answering.
HRESULT STDMETHODCALLTYPE CloseController(ControllerSelf* self) {
  Note(Tag("close", ControllerOf(self)->index));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetView(ControllerSelf* self, ICoreWebView2** view) {
  *view = AsView(&ControllerOf(self)->view);
  return S_OK;
}

constexpr ControllerSelf::Vtbl kController = {
    .unknown = {&QueryOf<ControllerSelf, ControllerSelf::iid>, &AddRefOf<ControllerSelf>, &ReleaseOf<ControllerSelf>},
    .put_IsVisible = &PutIsVisible,
    .put_Bounds = &PutBounds,
    .get_ZoomFactor = &GetZoom,
    .put_ZoomFactor = &PutZoom,
    .add_ZoomFactorChanged = &AddZoomChanged,
    .remove_ZoomFactorChanged = &RemoveZoomChanged,
    .MoveFocus = &MoveFocus,
    .add_GotFocus = &AddGotFocus,
    .remove_GotFocus = &RemoveGotFocus,
    .NotifyParentWindowPositionChanged = &NotifyMoved,
    .Close = &CloseController,
    .get_CoreWebView2 = &GetView,
};

// Entry i is the i-th controller made since the last reset; clearing the list deletes nothing, so
// pointers held by queued calls stay valid.
std::vector<TController*> g_controllers;

// ---- The environment. ----

using EnvironmentSelf = ICoreWebView2Environment;
// The controller is made, registered and logged before the completion runs, so a test can find it
// at once. In "controller-fails" the completion reports E_ABORT with no controller, yet the object
// still takes its index.
HRESULT STDMETHODCALLTYPE CreateController(EnvironmentSelf*, HWND parent,
                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  // After a reset, the third controller made gets index 2.
  const int index = static_cast<int>(g_controllers.size());
  auto* controller = new TController{&kController, index, parent};
  controller->view.vtbl = &kView;
  controller->view.index = index;
  controller->view.settings = TSettings{&kSettings, index};
  g_controllers.push_back(controller);
  Note(Tag("controller", index));
  auto handler = TComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Share(done);
  Later([handler, controller] {
    if (g_mode == "controller-fails") {
      handler->Invoke(handler.get(), E_ABORT, nullptr);
    } else {
      handler->Invoke(handler.get(), S_OK, reinterpret_cast<ControllerSelf*>(controller));
    }
  });
  return S_OK;
}

struct TEnvironment {
  const EnvironmentSelf::Vtbl* vtbl;
};
constexpr EnvironmentSelf::Vtbl kEnvironment = {
    .unknown = {&QueryOf<EnvironmentSelf, EnvironmentSelf::iid>, &AddRefOf<EnvironmentSelf>,
                &ReleaseOf<EnvironmentSelf>},
    .CreateCoreWebView2Controller = &CreateController,
};
// One environment object serves every creation.
[[maybe_unused]] TEnvironment g_environment{&kEnvironment};

// Calls the getter, frees its string with CoTaskMemFree, and gives "(failed)" when the getter
// reports failure.
[[maybe_unused]] std::string ReadOption(ICoreWebView2EnvironmentOptions* options, TMethod<ICoreWebView2EnvironmentOptions, LPWSTR*> get) {
  LPWSTR text = nullptr;
  if (FAILED(get(options, &text))) return "(failed)";
  std::string value = Narrow(text);
  CoTaskMemFree(text);
  return value;
}

// Out-of-range indexes such as -1 give null, and the hooks then answer FALSE or null.
TController* ControllerAt(int index) {
  return index >= 0 && index < static_cast<int>(g_controllers.size()) ? g_controllers[index] : nullptr;
}

}  // namespace

#define FAKE_EXPORT extern "C" __declspec(dllexport)

#ifndef FAKE_WITHOUT_ENTRY
// Logs the two folders (null ones log as empty) and, when options are given, two of their values.
// In "no-runtime" the error comes back at once and `done` is never called; in "environment-fails"
// the failure arrives later through `done`.
FAKE_EXPORT HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  Note("create browser-folder=" + Narrow(browserFolder) + " user-data=" + Narrow(userDataFolder));
  if (options) {
    Note("arguments " + ReadOption(options, options->vtbl->get_AdditionalBrowserArguments));
    Note("target " + ReadOption(options, options->vtbl->get_TargetCompatibleBrowserVersion));
  }
  if (g_mode == "no-runtime") return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto handler = TComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Share(done);
  Later([handler] {
    if (g_mode == "environment-fails") {
      handler->Invoke(handler.get(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
    } else {
      handler->Invoke(handler.get(), S_OK, reinterpret_cast<EnvironmentSelf*>(&g_environment));
    }
  });
  return S_OK;
}
#endif

// ---- Test hooks. ----

// Forgets earlier views and the log; `mode`: "ok", "no-runtime",
// "environment-fails", "controller-fails", "old-runtime", "html-fails",
// "print-fails".
FAKE_EXPORT void FakeWebViewReset(const char* mode) {
  // A null mode means "ok", and any name the code does not test for behaves like "ok". Calls
  // already queued by Later are not dropped and still run, possibly adding to the new log.
  g_mode = mode ? mode : "ok";
  g_log.clear();
  g_controllers.clear();
}

// The pointer stays valid only until the log next grows or is cleared.
FAKE_EXPORT const char* FakeWebViewLog() { return g_log.c_str(); }

FAKE_EXPORT HWND FakeWebViewParent(int controller) {
  TController* found = ControllerAt(controller);
  return found ? found->parent : nullptr;
}

// The page posts a string.
FAKE_EXPORT BOOL FakeWebViewPostMessage(int controller, const wchar_t* text) {
  // Delivered synchronously, not through Later, with arguments on the stack; FALSE when there is
  // no such controller or no message handler.
  TController* found = ControllerAt(controller);
  if (!found || !found->view.message) return FALSE;
  TMessageArgs args{&kMessageArgs, text};
  found->view.message->Invoke(found->view.message.get(), AsView(&found->view),
                              reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(&args));
  return TRUE;
}

// The user zooms (Ctrl + wheel).
FAKE_EXPORT BOOL FakeWebViewUserZoom(int controller, double factor) {
  // Sets the zoom without a log line, unlike PutZoom, and raises the event synchronously; TRUE
  // even when no handler is set.
  TController* found = ControllerAt(controller);
  if (!found) return FALSE;
  found->zoom = factor;
  RaiseZoomChanged(found);
  return TRUE;
}

// The user clicks into the view.
FAKE_EXPORT BOOL FakeWebViewGotFocus(int controller) {
  // FALSE when there is no such controller or no focus handler; the handler gets null arguments.
  TController* found = ControllerAt(controller);
  if (!found || !found->gotFocus) return FALSE;
  found->gotFocus->Invoke(found->gotFocus.get(), reinterpret_cast<ControllerSelf*>(found), nullptr);
  return TRUE;
}

// The page follows a link (or reloads itself).
FAKE_EXPORT BOOL FakeWebViewFollowLink(int controller, const wchar_t* uri) {
  // Takes the same path as a navigation the page starts: no file is read and html is unchanged,
  // and the starting handler may cancel it.
  TController* found = ControllerAt(controller);
  if (!found) return FALSE;
  StartNavigation(&found->view, uri);
  return TRUE;
}
