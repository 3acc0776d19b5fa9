// Our own declarations of the browser control's COM interfaces: exactly the
// ones the page host and the PDF export use, with the methods we call typed
// and every other method kept as an untyped slot so each table keeps its
// published order. Also the pieces to talk to them: a reference-holding
// pointer, the environment options object and the handler objects the
// control calls back.
//
// Interfaces are written as plain tables of function pointers (the C form of
// COM) rather than classes with virtual functions: then a method's place in
// the table is a compile-time constant (offsetof), and the layout test checks
// every slot we call against the published order.
//
// Windows only; include from *_win.cpp files. Every object here belongs to the
// main thread, which is a single-threaded apartment: the control calls the
// handlers there, from its message loop.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/win_include.h"

#include <objbase.h>

namespace wv2 {

// The control's event registration cookie (an 8-byte value passed by value).
struct TEventToken {
  INT64 value;
};

// Focus reasons of the controller's MoveFocus.
enum TMoveFocusReason : int {
  kMoveFocusProgrammatic = 0,
  kMoveFocusNext = 1,
  kMoveFocusPrevious = 2,
};

template <typename Self, typename... Args>
using TMethod = HRESULT(STDMETHODCALLTYPE*)(Self*, Args...);
// A method we never call: only its place in the table matters.
using TUnused = void*;

template <typename Self>
struct TUnknownSlots {
  TMethod<Self, REFIID, void**> QueryInterface;
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

// Any interface seen as its first three slots.
struct TComObject {
  using Vtbl = TUnknownSlots<TComObject>;
  const Vtbl* vtbl;
};

template <typename T>
TComObject* AsComObject(T* object) {
  return reinterpret_cast<TComObject*>(object);
}

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

// ---- Handlers: IUnknown + Invoke; we implement them (TComHandler below). ----

template <typename Self, typename... Args>
struct THandlerVtbl {
  using Signature = HRESULT(Args...);
  TUnknownSlots<Self> unknown;
  TMethod<Self, Args...> Invoke;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
  static constexpr IID iid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // (error code, created environment)
  using Vtbl =
      THandlerVtbl<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler {
  static constexpr IID iid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // (error code, created controller)
  using Vtbl =
      THandlerVtbl<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2NavigationCompletedEventHandler {
  static constexpr IID iid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  using Vtbl = THandlerVtbl<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationCompletedEventArgs*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2NavigationStartingEventHandler {
  static constexpr IID iid = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  using Vtbl = THandlerVtbl<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationStartingEventArgs*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2WebMessageReceivedEventHandler {
  static constexpr IID iid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  using Vtbl = THandlerVtbl<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>;
  const Vtbl* vtbl;
};

// GotFocus and LostFocus; the arguments object carries nothing.
struct ICoreWebView2FocusChangedEventHandler {
  static constexpr IID iid = {0x05ea24bd, 0x6452, 0x4926, {0x90, 0x14, 0x4b, 0x82, 0xb4, 0x98, 0x13, 0x5d}};
  using Vtbl = THandlerVtbl<ICoreWebView2FocusChangedEventHandler, ICoreWebView2Controller*, TComObject*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2ZoomFactorChangedEventHandler {
  static constexpr IID iid = {0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
  using Vtbl = THandlerVtbl<ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*, TComObject*>;
  const Vtbl* vtbl;
};

struct ICoreWebView2ExecuteScriptCompletedHandler {
  static constexpr IID iid = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // (error code, the script's result as JSON)
  using Vtbl = THandlerVtbl<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
  const Vtbl* vtbl;
};

struct ICoreWebView2PrintToPdfCompletedHandler {
  static constexpr IID iid = {0xccf1ef04, 0xfd8e, 0x4d5f, {0xb2, 0xde, 0x09, 0x83, 0xe4, 0x1b, 0x8c, 0x36}};
  // (error code, whether the file was written)
  using Vtbl = THandlerVtbl<ICoreWebView2PrintToPdfCompletedHandler, HRESULT, BOOL>;
  const Vtbl* vtbl;
};

// ---- Options: we implement it (TEnvironmentOptions below); the loader reads it. ----

struct ICoreWebView2EnvironmentOptions {
  static constexpr IID iid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  using Self = ICoreWebView2EnvironmentOptions;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    // Strings handed out are CoTaskMemAlloc'd; the caller frees them.
    TMethod<Self, LPWSTR*> get_AdditionalBrowserArguments;
    TMethod<Self, LPCWSTR> put_AdditionalBrowserArguments;
    TMethod<Self, LPWSTR*> get_Language;
    TMethod<Self, LPCWSTR> put_Language;
    TMethod<Self, LPWSTR*> get_TargetCompatibleBrowserVersion;
    TMethod<Self, LPCWSTR> put_TargetCompatibleBrowserVersion;
    TMethod<Self, BOOL*> get_AllowSingleSignOnUsingOSPrimaryAccount;
    TMethod<Self, BOOL> put_AllowSingleSignOnUsingOSPrimaryAccount;
  };
  const Vtbl* vtbl;
};

// ---- Interfaces the control implements; we call them. ----

struct ICoreWebView2Environment {
  static constexpr IID iid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  using Self = ICoreWebView2Environment;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TMethod<Self, HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*> CreateCoreWebView2Controller;
    TUnused CreateWebResourceResponse;
    TUnused get_BrowserVersionString;
    TUnused add_NewBrowserVersionAvailable, remove_NewBrowserVersionAvailable;
  };
  const Vtbl* vtbl;
};

struct ICoreWebView2Controller {
  static constexpr IID iid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  using Self = ICoreWebView2Controller;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TMethod<Self, BOOL*> get_IsVisible;
    TMethod<Self, BOOL> put_IsVisible;
    TMethod<Self, RECT*> get_Bounds;
    TMethod<Self, RECT> put_Bounds;
    TMethod<Self, double*> get_ZoomFactor;
    TMethod<Self, double> put_ZoomFactor;
    TMethod<Self, ICoreWebView2ZoomFactorChangedEventHandler*, TEventToken*> add_ZoomFactorChanged;
    TMethod<Self, TEventToken> remove_ZoomFactorChanged;
    TUnused SetBoundsAndZoomFactor;
    TMethod<Self, TMoveFocusReason> MoveFocus;
    TUnused add_MoveFocusRequested, remove_MoveFocusRequested;
    TMethod<Self, ICoreWebView2FocusChangedEventHandler*, TEventToken*> add_GotFocus;
    TMethod<Self, TEventToken> remove_GotFocus;
    TUnused add_LostFocus, remove_LostFocus;
    TUnused add_AcceleratorKeyPressed, remove_AcceleratorKeyPressed;
    TUnused get_ParentWindow, put_ParentWindow;
    TMethod<Self> NotifyParentWindowPositionChanged;
    TMethod<Self> Close;
    TMethod<Self, ICoreWebView2**> get_CoreWebView2;
  };
  const Vtbl* vtbl;
};

struct ICoreWebView2Settings {
  static constexpr IID iid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  using Self = ICoreWebView2Settings;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TUnused get_IsScriptEnabled, put_IsScriptEnabled;
    TUnused get_IsWebMessageEnabled, put_IsWebMessageEnabled;
    TUnused get_AreDefaultScriptDialogsEnabled, put_AreDefaultScriptDialogsEnabled;
    TUnused get_IsStatusBarEnabled, put_IsStatusBarEnabled;
    TUnused get_AreDevToolsEnabled, put_AreDevToolsEnabled;
    TUnused get_AreDefaultContextMenusEnabled, put_AreDefaultContextMenusEnabled;
    TUnused get_AreHostObjectsAllowed;
    TMethod<Self, BOOL> put_AreHostObjectsAllowed;
    TUnused get_IsZoomControlEnabled, put_IsZoomControlEnabled;
    TUnused get_IsBuiltInErrorPageEnabled, put_IsBuiltInErrorPageEnabled;
  };
  const Vtbl* vtbl;
};

// The settings' later version that switches off the browser's own keys
// (reload, find, print, back and forward) while leaving editing keys alone.
struct ICoreWebView2Settings3 {
  static constexpr IID iid = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  using Self = ICoreWebView2Settings3;
  struct Vtbl {
    ICoreWebView2Settings::Vtbl base;
    // ICoreWebView2Settings2
    TUnused get_UserAgent, put_UserAgent;
    // ICoreWebView2Settings3
    TUnused get_AreBrowserAcceleratorKeysEnabled;
    TMethod<Self, BOOL> put_AreBrowserAcceleratorKeysEnabled;
  };
  const Vtbl* vtbl;
};

struct ICoreWebView2 {
  static constexpr IID iid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  using Self = ICoreWebView2;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TMethod<Self, ICoreWebView2Settings**> get_Settings;
    TUnused get_Source;
    TMethod<Self, LPCWSTR> Navigate;
    TMethod<Self, LPCWSTR> NavigateToString;
    TMethod<Self, ICoreWebView2NavigationStartingEventHandler*, TEventToken*> add_NavigationStarting;
    TMethod<Self, TEventToken> remove_NavigationStarting;
    TUnused add_ContentLoading, remove_ContentLoading;
    TUnused add_SourceChanged, remove_SourceChanged;
    TUnused add_HistoryChanged, remove_HistoryChanged;
    TMethod<Self, ICoreWebView2NavigationCompletedEventHandler*, TEventToken*> add_NavigationCompleted;
    TMethod<Self, TEventToken> remove_NavigationCompleted;
    TUnused add_FrameNavigationStarting, remove_FrameNavigationStarting;
    TUnused add_FrameNavigationCompleted, remove_FrameNavigationCompleted;
    TUnused add_ScriptDialogOpening, remove_ScriptDialogOpening;
    TUnused add_PermissionRequested, remove_PermissionRequested;
    TUnused add_ProcessFailed, remove_ProcessFailed;
    TUnused AddScriptToExecuteOnDocumentCreated, RemoveScriptToExecuteOnDocumentCreated;
    TMethod<Self, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*> ExecuteScript;
    TUnused CapturePreview;
    TUnused Reload;
    TUnused PostWebMessageAsJson, PostWebMessageAsString;
    TMethod<Self, ICoreWebView2WebMessageReceivedEventHandler*, TEventToken*> add_WebMessageReceived;
    TMethod<Self, TEventToken> remove_WebMessageReceived;
    TUnused CallDevToolsProtocolMethod;
    TUnused get_BrowserProcessId;
    TUnused get_CanGoBack, get_CanGoForward, GoBack, GoForward;
    TUnused GetDevToolsProtocolEventReceiver;
    TUnused Stop;
    TUnused add_NewWindowRequested, remove_NewWindowRequested;
    TUnused add_DocumentTitleChanged, remove_DocumentTitleChanged, get_DocumentTitle;
    TUnused AddHostObjectToScript, RemoveHostObjectFromScript;
    TUnused OpenDevToolsWindow;
    TUnused add_ContainsFullScreenElementChanged, remove_ContainsFullScreenElementChanged;
    TUnused get_ContainsFullScreenElement;
    TUnused add_WebResourceRequested, remove_WebResourceRequested;
    TUnused AddWebResourceRequestedFilter, RemoveWebResourceRequestedFilter;
    TUnused add_WindowCloseRequested, remove_WindowCloseRequested;
  };
  const Vtbl* vtbl;
};

// The later version of the view that prints to PDF. Reached by QueryInterface
// from ICoreWebView2; older runtimes do not have it.
struct ICoreWebView2_7 {
  static constexpr IID iid = {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
  using Self = ICoreWebView2_7;
  struct Vtbl {
    ICoreWebView2::Vtbl base;
    // ICoreWebView2_2
    TUnused add_WebResourceResponseReceived, remove_WebResourceResponseReceived;
    TUnused NavigateWithWebResourceRequest;
    TUnused add_DOMContentLoaded, remove_DOMContentLoaded;
    TUnused get_CookieManager, get_Environment;
    // ICoreWebView2_3
    TUnused TrySuspend, Resume, get_IsSuspended;
    TUnused SetVirtualHostNameToFolderMapping, ClearVirtualHostNameToFolderMapping;
    // ICoreWebView2_4
    TUnused add_FrameCreated, remove_FrameCreated;
    TUnused add_DownloadStarting, remove_DownloadStarting;
    // ICoreWebView2_5
    TUnused add_ClientCertificateRequested, remove_ClientCertificateRequested;
    // ICoreWebView2_6
    TUnused OpenTaskManagerWindow;
    // ICoreWebView2_7. A null settings object prints with the defaults.
    TMethod<Self, LPCWSTR, TComObject*, ICoreWebView2PrintToPdfCompletedHandler*> PrintToPdf;
  };
  const Vtbl* vtbl;
};

// ---- Event arguments we read. ----

struct ICoreWebView2NavigationCompletedEventArgs {
  static constexpr IID iid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  using Self = ICoreWebView2NavigationCompletedEventArgs;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TMethod<Self, BOOL*> get_IsSuccess;
    TUnused get_WebErrorStatus;
    TUnused get_NavigationId;
  };
  const Vtbl* vtbl;
};

struct ICoreWebView2NavigationStartingEventArgs {
  static constexpr IID iid = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  using Self = ICoreWebView2NavigationStartingEventArgs;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TMethod<Self, LPWSTR*> get_Uri;  // CoTaskMemAlloc'd; we free it
    TUnused get_IsUserInitiated;
    TUnused get_IsRedirected;
    TUnused get_RequestHeaders;
    TUnused get_Cancel;
    TMethod<Self, BOOL> put_Cancel;
    TUnused get_NavigationId;
  };
  const Vtbl* vtbl;
};

struct ICoreWebView2WebMessageReceivedEventArgs {
  static constexpr IID iid = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  using Self = ICoreWebView2WebMessageReceivedEventArgs;
  struct Vtbl {
    TUnknownSlots<Self> unknown;
    TUnused get_Source;
    TUnused get_WebMessageAsJson;
    // Fails when the page posted something other than a string.
    TMethod<Self, LPWSTR*> TryGetWebMessageAsString;
  };
  const Vtbl* vtbl;
};

// The loader's one entry point we use.
using TCreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
inline constexpr char kCreateEnvironmentExport[] = "CreateCoreWebView2EnvironmentWithOptions";

// ---- Helpers. ----

// Holds one reference to an interface and releases it when it goes.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(const TComPtr& other) : object_(other.object_) { AddRef(); }
  TComPtr(TComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TComPtr& operator=(TComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~TComPtr() { Reset(); }

  // Takes over a reference the caller owns (a new object, an out-parameter).
  static TComPtr Adopt(T* object) {
    TComPtr result;
    result.object_ = object;
    return result;
  }
  // Adds a reference of its own (an argument of a callback).
  static TComPtr Share(T* object) {
    TComPtr result = Adopt(object);
    result.AddRef();
    return result;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The table of methods; callers pass get() as the first argument.
  const typename T::Vtbl* operator->() const { return object_->vtbl; }

  void Reset() {
    if (object_) AsComObject(object_)->vtbl->Release(AsComObject(object_));
    object_ = nullptr;
  }
  // For a method that hands out a new reference.
  T** Out() {
    Reset();
    return &object_;
  }

  // The object's other interface `U`, or an empty pointer when it has none.
  template <typename U>
  TComPtr<U> Query() const {
    TComPtr<U> result;
    if (object_) {
      void* found = nullptr;
      if (SUCCEEDED(AsComObject(object_)->vtbl->QueryInterface(AsComObject(object_), U::iid, &found))) {
        result = TComPtr<U>::Adopt(static_cast<U*>(found));
      }
    }
    return result;
  }

 private:
  void AddRef() {
    if (object_) AsComObject(object_)->vtbl->AddRef(AsComObject(object_));
  }
  T* object_ = nullptr;
};

// A handler object: answers QueryInterface for IUnknown and the handler's own
// interface, counts references across threads, frees itself at zero, and
// calls `call` from Invoke. An exception from `call` becomes E_FAIL: nothing
// may leave a COM callback.
template <typename Interface, typename Signature = typename Interface::Vtbl::Signature>
class TComHandler;

template <typename Interface, typename... Args>
class TComHandler<Interface, HRESULT(Args...)> {
 public:
  using Call = std::function<HRESULT(Args...)>;

  static TComPtr<Interface> Make(Call call) {
    static_assert(std::is_standard_layout_v<TComHandler>, "the table pointer must start the object");
    return TComPtr<Interface>::Adopt(reinterpret_cast<Interface*>(new TComHandler(std::move(call))));
  }

 private:
  explicit TComHandler(Call call) : call_(new Call(std::move(call))) {}
  ~TComHandler() { delete call_; }

  static TComHandler* From(Interface* self) { return reinterpret_cast<TComHandler*>(self); }

  static HRESULT STDMETHODCALLTYPE QueryInterface(Interface* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::iid)) {
      *out = self;
      AddRef(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE AddRef(Interface* self) { return ++From(self)->references_; }
  static ULONG STDMETHODCALLTYPE Release(Interface* self) {
    const ULONG left = --From(self)->references_;
    if (left == 0) delete From(self);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE Invoke(Interface* self, Args... args) {
    try {
      const Call& call = *From(self)->call_;
      return call ? call(args...) : S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }

  static constexpr typename Interface::Vtbl kVtbl = {{&QueryInterface, &AddRef, &Release}, &Invoke};

  const typename Interface::Vtbl* vtbl_ = &kVtbl;  // first: the object's address is the interface pointer
  std::atomic<ULONG> references_{1};                // the creator's reference
  Call* call_;
};

// The options the loader reads while it starts the browser: extra browser
// arguments, and the oldest runtime we accept. Everything else is left at
// the runtime's default (empty language, no single sign-on).
TComPtr<ICoreWebView2EnvironmentOptions> MakeEnvironmentOptions(const std::wstring& browserArguments);

// A string the control allocated with CoTaskMemAlloc, as UTF-8; frees it.
std::string TakeCoTaskString(LPWSTR text);

}  // namespace wv2
