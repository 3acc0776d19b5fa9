// The COM declarations against the published method order, and the objects
// we implement (handlers, environment options) as the control sees them.
#include "app/webview2_com_win.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace wv2;

// ---- Layout: every method at its published place. ----
//
// Each list below is the published order of one interface's own methods.
// A method's slot is 3 (IUnknown) + the methods of the interfaces it extends
// + its place in its own list; each declared table must hold exactly those
// slots, used or not, so a missing, extra or swapped entry fails to compile.

#define SLOT_OF(Vtbl, member) (offsetof(Vtbl, member) / sizeof(void*))

// Eight names, so the options table must be 3 + 8 = 11 pointers: get_AdditionalBrowserArguments
// sits at slot 3 and put_AllowSingleSignOnUsingOSPrimaryAccount, index 7, at slot 10.
#define ENVIRONMENT_OPTIONS_METHODS(X)                                                               \
  X(get_AdditionalBrowserArguments) X(put_AdditionalBrowserArguments) X(get_Language) X(put_Language) \
  X(get_TargetCompatibleBrowserVersion) X(put_TargetCompatibleBrowserVersion)                         \
  X(get_AllowSingleSignOnUsingOSPrimaryAccount) X(put_AllowSingleSignOnUsingOSPrimaryAccount)

// Five names: CreateCoreWebView2Controller at slot 3, remove_NewBrowserVersionAvailable at slot 7,
// eight pointers in all.
#define ENVIRONMENT_METHODS(X)                                                              \
  X(CreateCoreWebView2Controller) X(CreateWebResourceResponse) X(get_BrowserVersionString) \
  X(add_NewBrowserVersionAvailable) X(remove_NewBrowserVersionAvailable)

// Twenty-three names, so the controller table is 26 pointers; put_Bounds, index 3, must sit at
// slot 6 and get_CoreWebView2 at slot 25.
#define CONTROLLER_METHODS(X)                                                                                \
  X(get_IsVisible) X(put_IsVisible) X(get_Bounds) X(put_Bounds) X(get_ZoomFactor) X(put_ZoomFactor)         \
  X(add_ZoomFactorChanged) X(remove_ZoomFactorChanged) X(SetBoundsAndZoomFactor) X(MoveFocus)               \
  X(add_MoveFocusRequested) X(remove_MoveFocusRequested) X(add_GotFocus) X(remove_GotFocus) X(add_LostFocus) \
  X(remove_LostFocus) X(add_AcceleratorKeyPressed) X(remove_AcceleratorKeyPressed) X(get_ParentWindow)      \
  X(put_ParentWindow) X(NotifyParentWindowPositionChanged) X(Close) X(get_CoreWebView2)

// Eighteen names filling slots 3 to 20; the Settings3 table repeats them and then continues at
// slot 21.
#define SETTINGS_METHODS(X)                                                                                   \
  X(get_IsScriptEnabled) X(put_IsScriptEnabled) X(get_IsWebMessageEnabled) X(put_IsWebMessageEnabled)        \
  X(get_AreDefaultScriptDialogsEnabled) X(put_AreDefaultScriptDialogsEnabled) X(get_IsStatusBarEnabled)      \
  X(put_IsStatusBarEnabled) X(get_AreDevToolsEnabled) X(put_AreDevToolsEnabled)                              \
  X(get_AreDefaultContextMenusEnabled) X(put_AreDefaultContextMenusEnabled) X(get_AreHostObjectsAllowed)     \
  X(put_AreHostObjectsAllowed) X(get_IsZoomControlEnabled) X(put_IsZoomControlEnabled)                       \
  X(get_IsBuiltInErrorPageEnabled) X(put_IsBuiltInErrorPageEnabled)

// Appended after the 18 settings methods: get_UserAgent lands at 3 + 18 + 0 = 21 and
// put_AreBrowserAcceleratorKeysEnabled at 24, so the Settings3 table is 25 pointers.
#define SETTINGS_2_TO_3_METHODS(X) \
  X(get_UserAgent) X(put_UserAgent) X(get_AreBrowserAcceleratorKeysEnabled) X(put_AreBrowserAcceleratorKeysEnabled)

// Fifty-eight names, occupying slots 3 to 60; ExecuteScript, index 26, must be at slot 29.
#define CORE_WEBVIEW2_METHODS(X)                                                                              \
  X(get_Settings) X(get_Source) X(Navigate) X(NavigateToString) X(add_NavigationStarting)                    \
  X(remove_NavigationStarting) X(add_ContentLoading) X(remove_ContentLoading) X(add_SourceChanged)           \
  X(remove_SourceChanged) X(add_HistoryChanged) X(remove_HistoryChanged) X(add_NavigationCompleted)          \
  X(remove_NavigationCompleted) X(add_FrameNavigationStarting) X(remove_FrameNavigationStarting)             \
  X(add_FrameNavigationCompleted) X(remove_FrameNavigationCompleted) X(add_ScriptDialogOpening)              \
  X(remove_ScriptDialogOpening) X(add_PermissionRequested) X(remove_PermissionRequested)                     \
  X(add_ProcessFailed) X(remove_ProcessFailed) X(AddScriptToExecuteOnDocumentCreated)                        \
  X(RemoveScriptToExecuteOnDocumentCreated) X(ExecuteScript) X(CapturePreview) X(Reload)                     \
  X(PostWebMessageAsJson) X(PostWebMessageAsString) X(add_WebMessageReceived) X(remove_WebMessageReceived)   \
  X(CallDevToolsProtocolMethod) X(get_BrowserProcessId) X(get_CanGoBack) X(get_CanGoForward) X(GoBack)       \
  X(GoForward) X(GetDevToolsProtocolEventReceiver) X(Stop) X(add_NewWindowRequested)                         \
  X(remove_NewWindowRequested) X(add_DocumentTitleChanged) X(remove_DocumentTitleChanged)                    \
  X(get_DocumentTitle) X(AddHostObjectToScript) X(RemoveHostObjectFromScript) X(OpenDevToolsWindow)          \
  X(add_ContainsFullScreenElementChanged) X(remove_ContainsFullScreenElementChanged)                         \
  X(get_ContainsFullScreenElement) X(add_WebResourceRequested) X(remove_WebResourceRequested)                \
  X(AddWebResourceRequestedFilter) X(RemoveWebResourceRequestedFilter) X(add_WindowCloseRequested)           \
  X(remove_WindowCloseRequested)

// ICoreWebView2_2 to ICoreWebView2_7, in that order, after ICoreWebView2's own.
#define CORE_WEBVIEW2_2_TO_7_METHODS(X)                                                                      \
  X(add_WebResourceResponseReceived) X(remove_WebResourceResponseReceived) X(NavigateWithWebResourceRequest) \
  X(add_DOMContentLoaded) X(remove_DOMContentLoaded) X(get_CookieManager) X(get_Environment)                 \
  X(TrySuspend) X(Resume) X(get_IsSuspended) X(SetVirtualHostNameToFolderMapping)                            \
  X(ClearVirtualHostNameToFolderMapping)                                                                     \
  X(add_FrameCreated) X(remove_FrameCreated) X(add_DownloadStarting) X(remove_DownloadStarting)              \
  X(add_ClientCertificateRequested) X(remove_ClientCertificateRequested)                                     \
  X(OpenTaskManagerWindow)                                                                                   \
  X(PrintToPdf)

// get_NavigationId is in both argument lists at different places: index 2 here gives slot 5, index
// 6 in the starting list gives slot 9. Each check searches only its own list.
#define NAVIGATION_COMPLETED_ARGS_METHODS(X) X(get_IsSuccess) X(get_WebErrorStatus) X(get_NavigationId)
#define NAVIGATION_STARTING_ARGS_METHODS(X)                                                            \
  X(get_Uri) X(get_IsUserInitiated) X(get_IsRedirected) X(get_RequestHeaders) X(get_Cancel) X(put_Cancel) \
  X(get_NavigationId)
// This get_Source is looked up in this list alone, so it must be at slot 3 here even though the
// view's get_Source is at slot 4.
#define WEB_MESSAGE_ARGS_METHODS(X) X(get_Source) X(get_WebMessageAsJson) X(TryGetWebMessageAsString)

// Turns each member into its quoted name plus a comma, so a method list expands straight into an
// array initializer; the trailing comma after the last name is legal.
#define NAME_OF(member) #member,

// constexpr so IndexIn can run inside static_assert; each array's length also fixes the expected
// size of its table.
constexpr std::string_view kOptions[] = {ENVIRONMENT_OPTIONS_METHODS(NAME_OF)};
constexpr std::string_view kEnvironment[] = {ENVIRONMENT_METHODS(NAME_OF)};
constexpr std::string_view kController[] = {CONTROLLER_METHODS(NAME_OF)};
constexpr std::string_view kSettings[] = {SETTINGS_METHODS(NAME_OF)};
constexpr std::string_view kSettings2To3[] = {SETTINGS_2_TO_3_METHODS(NAME_OF)};
constexpr std::string_view kCoreWebView2[] = {CORE_WEBVIEW2_METHODS(NAME_OF)};
constexpr std::string_view kCoreWebView2To7[] = {CORE_WEBVIEW2_2_TO_7_METHODS(NAME_OF)};
constexpr std::string_view kCompletedArgs[] = {NAVIGATION_COMPLETED_ARGS_METHODS(NAME_OF)};
constexpr std::string_view kStartingArgs[] = {NAVIGATION_STARTING_ARGS_METHODS(NAME_OF)};
constexpr std::string_view kMessageArgs[] = {WEB_MESSAGE_ARGS_METHODS(NAME_OF)};

// A method's place in its published list.
constexpr size_t IndexIn(std::span<const std::string_view> names, std::string_view name) {
  // Linear search where the first match wins. Were a name repeated within one list, its first
  // place would be reported.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  // Every CHECK_SLOT call takes its name from the same list it searches, so the name is always
  // found; only a hand-written call with a name absent from the list gets this all-ones value.
  return static_cast<size_t>(-1);
}

// QueryInterface, AddRef and Release come before every interface's own methods.
constexpr size_t kUnknownSlots = 3;
// 3 + 58 = 61: the first slot of the ICoreWebView2_2 to _7 additions.
constexpr size_t kCoreWebView2Slots = kUnknownSlots + std::size(kCoreWebView2);

// One static_assert per member: its offset in pointer units must equal the list's first slot plus
// its index. For ExecuteScript in ICoreWebView2::Vtbl that is 3 + 26 = 29. A member that is absent
// from the struct fails offsetof and does not compile.
#define CHECK_SLOT(Vtbl, first, names, member) \
  static_assert(SLOT_OF(Vtbl, member) == (first) + IndexIn(names, #member), "out of the published order: " #member);
// Whole table in pointers. The per-member checks cannot see an entry that is not in the list; this
// size check catches it.
#define SLOTS_OF(Vtbl) (sizeof(Vtbl) / sizeof(void*))

#define OPTIONS_SLOT(m) CHECK_SLOT(ICoreWebView2EnvironmentOptions::Vtbl, kUnknownSlots, kOptions, m)
// Runs the slot check for every options method; the size assert that follows rules out any extra
// entry.
ENVIRONMENT_OPTIONS_METHODS(OPTIONS_SLOT)
static_assert(SLOTS_OF(ICoreWebView2EnvironmentOptions::Vtbl) == kUnknownSlots + std::size(kOptions));

#define ENVIRONMENT_SLOT(m) CHECK_SLOT(ICoreWebView2Environment::Vtbl, kUnknownSlots, kEnvironment, m)
ENVIRONMENT_METHODS(ENVIRONMENT_SLOT)
static_assert(SLOTS_OF(ICoreWebView2Environment::Vtbl) == kUnknownSlots + std::size(kEnvironment));

#define CONTROLLER_SLOT(m) CHECK_SLOT(ICoreWebView2Controller::Vtbl, kUnknownSlots, kController, m)
CONTROLLER_METHODS(CONTROLLER_SLOT)
static_assert(SLOTS_OF(ICoreWebView2Controller::Vtbl) == kUnknownSlots + std::size(kController));

#define SETTINGS_SLOT(m) CHECK_SLOT(ICoreWebView2Settings::Vtbl, kUnknownSlots, kSettings, m)
SETTINGS_METHODS(SETTINGS_SLOT)
static_assert(SLOTS_OF(ICoreWebView2Settings::Vtbl) == kUnknownSlots + std::size(kSettings));

// First slot is 3 + 18 = 21, because Settings3's table begins with the whole settings table.
#define SETTINGS3_SLOT(m) \
  CHECK_SLOT(ICoreWebView2Settings3::Vtbl, kUnknownSlots + std::size(kSettings), kSettings2To3, m)
SETTINGS_2_TO_3_METHODS(SETTINGS3_SLOT)
static_assert(SLOTS_OF(ICoreWebView2Settings3::Vtbl) == kUnknownSlots + std::size(kSettings) + std::size(kSettings2To3));

#define CORE_SLOT(m) CHECK_SLOT(ICoreWebView2::Vtbl, kUnknownSlots, kCoreWebView2, m)
// Checks all 58 view methods from slot 3; the size assert pins the table at 61 pointers.
CORE_WEBVIEW2_METHODS(CORE_SLOT)
static_assert(SLOTS_OF(ICoreWebView2::Vtbl) == kCoreWebView2Slots);

// The later version: the first interface's whole table, then the additions.
static_assert(SLOT_OF(ICoreWebView2_7::Vtbl, base.ExecuteScript) == kUnknownSlots + IndexIn(kCoreWebView2, "ExecuteScript"));
// Additions start at 61: PrintToPdf, the twentieth and last, must be at slot 80, which makes the
// table 81 pointers.
#define CORE7_SLOT(m) CHECK_SLOT(ICoreWebView2_7::Vtbl, kCoreWebView2Slots, kCoreWebView2To7, m)
CORE_WEBVIEW2_2_TO_7_METHODS(CORE7_SLOT)
static_assert(SLOTS_OF(ICoreWebView2_7::Vtbl) == kCoreWebView2Slots + std::size(kCoreWebView2To7));

#define COMPLETED_ARGS_SLOT(m) \
  CHECK_SLOT(ICoreWebView2NavigationCompletedEventArgs::Vtbl, kUnknownSlots, kCompletedArgs, m)
// Three getters at slots 3 to 5, so the table is six pointers.
NAVIGATION_COMPLETED_ARGS_METHODS(COMPLETED_ARGS_SLOT)
static_assert(SLOTS_OF(ICoreWebView2NavigationCompletedEventArgs::Vtbl) == kUnknownSlots + std::size(kCompletedArgs));

#define STARTING_ARGS_SLOT(m) \
  CHECK_SLOT(ICoreWebView2NavigationStartingEventArgs::Vtbl, kUnknownSlots, kStartingArgs, m)
// Seven methods at slots 3 to 9; put_Cancel, which the host calls, is at slot 8.
NAVIGATION_STARTING_ARGS_METHODS(STARTING_ARGS_SLOT)
static_assert(SLOTS_OF(ICoreWebView2NavigationStartingEventArgs::Vtbl) == kUnknownSlots + std::size(kStartingArgs));

#define MESSAGE_ARGS_SLOT(m) \
  CHECK_SLOT(ICoreWebView2WebMessageReceivedEventArgs::Vtbl, kUnknownSlots, kMessageArgs, m)
// TryGetWebMessageAsString, which the host relies on, must be at slot 5.
WEB_MESSAGE_ARGS_METHODS(MESSAGE_ARGS_SLOT)
static_assert(SLOTS_OF(ICoreWebView2WebMessageReceivedEventArgs::Vtbl) == kUnknownSlots + std::size(kMessageArgs));

// Handlers: IUnknown, then Invoke.
template <typename Handler>
constexpr bool InvokeIsFourth() {
  // Slot 3 is the fourth pointer, and a size of exactly four pointers means Invoke is the table's
  // only own entry.
  return SLOT_OF(typename Handler::Vtbl, Invoke) == 3 && sizeof(typename Handler::Vtbl) == 4 * sizeof(void*);
}
// The nine handler types checked here are the ones the host and the tests create.
static_assert(InvokeIsFourth<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>());
static_assert(InvokeIsFourth<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>());
static_assert(InvokeIsFourth<ICoreWebView2NavigationCompletedEventHandler>());
static_assert(InvokeIsFourth<ICoreWebView2NavigationStartingEventHandler>());
static_assert(InvokeIsFourth<ICoreWebView2WebMessageReceivedEventHandler>());
static_assert(InvokeIsFourth<ICoreWebView2FocusChangedEventHandler>());
static_assert(InvokeIsFourth<ICoreWebView2ZoomFactorChangedEventHandler>());
static_assert(InvokeIsFourth<ICoreWebView2ExecuteScriptCompletedHandler>());
static_assert(InvokeIsFourth<ICoreWebView2PrintToPdfCompletedHandler>());

// The event token travels by value in one register.
static_assert(sizeof(TEventToken) == 8);

// ---- The objects we implement, called through their tables as the control would. ----

template <typename T>
ULONG RefCount(T* object) {
  // AddRef followed by Release leaves the count unchanged, and Release's result is the count as it
  // stood before the call. For example, an object with a single holder yields 1.
  AsComObject(object)->vtbl->AddRef(AsComObject(object));
  return AsComObject(object)->vtbl->Release(AsComObject(object));
}

// Checks that Invoke reaches the wrapped function and that QueryInterface answers only IUnknown
// and the handler's own interface.
TEST(ComHandler, InvokeCallsTheFunctionAndAnswersOnlyItsOwnInterfaces) {
  int calls = 0;
  HRESULT seenError = S_OK;
  std::wstring seenJson;
  // Make wraps the lambda in a COM object; the returned owner holds one reference, which the
  // Release check below relies on.
  auto handler = TComHandler<ICoreWebView2ExecuteScriptCompletedHandler>::Make([&](HRESULT error, LPCWSTR json) {
    ++calls;
    seenError = error;
    seenJson = json;
    return S_FALSE;
  });
  auto* object = handler.get();
  // Invoke forwards both arguments and returns the function's own HRESULT, so S_FALSE comes back
  // unchanged rather than becoming S_OK.
  EXPECT_EQ(object->vtbl->Invoke(object, E_ACCESSDENIED, L"\"done\""), S_FALSE);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenError, E_ACCESSDENIED);
  EXPECT_EQ(seenJson, L"\"done\"");

  // Each case pairs an interface ID with whether QueryInterface must hand out the object for it.
  const struct {
    const char* name;
    const IID* iid;
    bool answered;
  } cases[] = {
      {"IUnknown", &IID_IUnknown, true},
      {"its own handler interface", &ICoreWebView2ExecuteScriptCompletedHandler::iid, true},
      {"another handler interface", &ICoreWebView2PrintToPdfCompletedHandler::iid, false},
      {"the view", &ICoreWebView2::iid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded non-null so a refusal is seen to write nullptr rather than leave the pointer
    // untouched.
    void* found = reinterpret_cast<void*>(1);
    const HRESULT result = object->vtbl->unknown.QueryInterface(object, *c.iid, &found);
    if (c.answered) {
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(found, object);
      // The count is 1 because the test's owner still holds the first reference.
      EXPECT_EQ(object->vtbl->unknown.Release(object), 1u);  // the reference QueryInterface added
    } else {
      EXPECT_EQ(result, E_NOINTERFACE);
      EXPECT_EQ(found, nullptr);
    }
  }
  // A null out-pointer is refused with E_POINTER before the ID is looked at.
  EXPECT_EQ(object->vtbl->unknown.QueryInterface(object, IID_IUnknown, nullptr), E_POINTER);
}

TEST(ComHandler, LivesWhileTheControlHoldsItAndGoesWithTheLastReference) {
  // The function's captures go with the object: a shared flag tells when.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  auto handler = TComHandler<ICoreWebView2PrintToPdfCompletedHandler>::Make(
      [alive](HRESULT, BOOL) { return S_OK; });
  alive.reset();
  auto* object = handler.get();
  object->vtbl->unknown.AddRef(object);  // the control keeps it
  // Two references: the owner's and the one taken just above.
  EXPECT_EQ(RefCount(object), 2u);
  handler.Reset();  // we let go
  // Only the control's reference remains now, and the captures are still alive.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(object->vtbl->Invoke(object, S_OK, TRUE), S_OK);  // still callable
  // Release returns the new count. 0 means the object freed itself, and with it the function and
  // its captures.
  EXPECT_EQ(object->vtbl->unknown.Release(object), 0u);
  EXPECT_TRUE(watch.expired());
}

TEST(ComHandler, AnExceptionInTheFunctionBecomesAFailureCode) {
  auto handler = TComHandler<ICoreWebView2FocusChangedEventHandler>::Make(
      [](ICoreWebView2Controller*, TComObject*) -> HRESULT { throw std::runtime_error("page gone"); });
  // The lambda throws; Invoke catches the exception and answers E_FAIL, so no C++ exception
  // reaches the caller of the table.
  EXPECT_EQ(handler->Invoke(handler.get(), nullptr, nullptr), E_FAIL);
  // An empty function: Invoke calls nothing and returns S_OK. The host's RunScript uses exactly
  // this for a completion it ignores.
  auto empty = TComHandler<ICoreWebView2FocusChangedEventHandler>::Make({});
  EXPECT_EQ(empty->Invoke(empty.get(), nullptr, nullptr), S_OK);
}

// Copies a string the object allocated with the COM task allocator and then frees it; null becomes
// empty text. Each getter below hands out a fresh allocation, so each result is taken exactly
// once.
std::wstring TakeWide(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

TEST(EnvironmentOptions, HandsTheLoaderOurArgumentsAndAMinimumRuntime) {
  // The same argument text the host passes as kBrowserArguments.
  auto options = MakeEnvironmentOptions(L"--disable-gpu --disable-direct-composition");
  auto* object = options.get();
  LPWSTR text = nullptr;
  ASSERT_EQ(object->vtbl->get_AdditionalBrowserArguments(object, &text), S_OK);
  EXPECT_EQ(TakeWide(text), L"--disable-gpu --disable-direct-composition");
  // A language that was never set reads back as empty text, not as a failure.
  ASSERT_EQ(object->vtbl->get_Language(object, &text), S_OK);
  EXPECT_EQ(TakeWide(text), L"");
  // The required runtime version is built into the options. Only its shape is checked, non-empty
  // with a dot, so this test does not depend on the exact number.
  ASSERT_EQ(object->vtbl->get_TargetCompatibleBrowserVersion(object, &text), S_OK);
  const std::wstring version = TakeWide(text);
  EXPECT_FALSE(version.empty());
  EXPECT_NE(version.find(L'.'), std::wstring::npos) << "a version such as 96.0.1054.31";
  // Seeded TRUE so that reading FALSE proves the getter wrote the value.
  BOOL singleSignOn = TRUE;
  ASSERT_EQ(object->vtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(object, &singleSignOn), S_OK);
  EXPECT_EQ(singleSignOn, FALSE);

  // What the loader sets, it reads back.
  ASSERT_EQ(object->vtbl->put_Language(object, L"de-DE"), S_OK);
  ASSERT_EQ(object->vtbl->get_Language(object, &text), S_OK);
  EXPECT_EQ(TakeWide(text), L"de-DE");
  // Asking without a place to write is refused rather than dereferencing null.
  EXPECT_EQ(object->vtbl->get_Language(object, nullptr), E_POINTER);

  // Later option interfaces are refused, so the loader keeps its defaults for them.
  const IID laterOptions = {0xff85c98a, 0x1ba7, 0x4a6b, {0x90, 0xc8, 0x2b, 0x75, 0x2c, 0x89, 0xe9, 0xe2}};
  void* found = nullptr;
  EXPECT_EQ(object->vtbl->unknown.QueryInterface(object, laterOptions, &found), E_NOINTERFACE);
  // Querying the options' own interface yields the same pointer; the temporary owner from Query
  // dies at the end of the statement.
  EXPECT_EQ(options.Query<ICoreWebView2EnvironmentOptions>().get(), object);
  // The count is 1 again: the reference Query took was released with its temporary, leaving only
  // options.
  EXPECT_EQ(RefCount(object), 1u);
}

}  // namespace
