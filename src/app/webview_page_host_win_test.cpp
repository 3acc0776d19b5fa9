// The web view host and the PDF export against the loader stand-in
// (testing/fake_webview_loader_win.cpp), which plays the browser through the
// same COM tables; and the loader problems the window must fall back on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/page_navigation.h"
#include "app/pdf_export.h"
#include "app/settings_window.h"
#include "app/webview_page_host.h"
#include "base/files.h"
#include "base/main_thread.h"
#include "base/program_folder.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"

namespace {

// SetUp registers this class before every test and ignores the result. After the first test,
// RegisterClassExW fails because the class already exists, and CreateWindowExW then uses the class
// that is already registered.
constexpr wchar_t kParentClass[] = L"QuavelWebViewTestParent";

// The stand-in's test hooks, reached in the loaded copy.
struct TFake {
  // This is the test's own load of the loader file. Loading the same full path the host loads
  // gives both of them one module, so the hooks below act on the host's views. The handle is kept
  // so the case table can free it.
  HMODULE module = nullptr;
  // Each pointer stays null when its export is missing; callers only check `reset` before using
  // the others. The int arguments are a view index, the number in brackets in log lines: 0 is the
  // page's view and 1 is the PDF export's view.
  void (*reset)(const char*) = nullptr;
  const char* (*log)() = nullptr;
  HWND (*parent)(int) = nullptr;
  BOOL (*postMessage)(int, const wchar_t*) = nullptr;
  BOOL (*userZoom)(int, double) = nullptr;
  BOOL (*gotFocus)(int) = nullptr;
  BOOL (*followLink)(int, const wchar_t*) = nullptr;

  // This calls `log` without a check, so it is only usable after LoadFake found the export.
  std::string Log() const { return log(); }
};

template <typename T>
void Bind(HMODULE module, const char* name, T& function) {
  // GetProcAddress returns a FARPROC; passing it through void* converts it to the typed pointer. A
  // missing export leaves `function` null.
  function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A program folder with `dll` (a file beside the tests) as its loader.
std::string LoaderPath(const std::string& folder) { return JoinPath(folder, "win64\\WebView2Loader.dll"); }

// The ASSERT_ macros here return only from this helper, so the calling test goes on after a failed
// install. CopyFileW with FALSE overwrites an existing file.
void InstallLoader(const std::string& folder, const std::string& dll) {
  ASSERT_TRUE(MakeFolders(JoinPath(folder, "win64")).ok());
  const std::wstring from = Utf8ToWide(JoinPath(ProgramFolder(), dll));
  ASSERT_TRUE(CopyFileW(from.c_str(), Utf8ToWide(LoaderPath(folder)).c_str(), FALSE)) << "copying " << dll;
}

// Loads the stand-in from the folder (the host then gets the same copy) and
// sets its mode.
TFake LoadFake(const std::string& folder, const char* mode) {
  // When the library fails to load, every hook stays null, which callers detect through `reset`.
  TFake fake;
  fake.module = LoadLibraryW(Utf8ToWide(LoaderPath(folder)).c_str());
  if (!fake.module) return fake;
  Bind(fake.module, "FakeWebViewReset", fake.reset);
  Bind(fake.module, "FakeWebViewLog", fake.log);
  Bind(fake.module, "FakeWebViewParent", fake.parent);
  Bind(fake.module, "FakeWebViewPostMessage", fake.postMessage);
  Bind(fake.module, "FakeWebViewUserZoom", fake.userZoom);
  Bind(fake.module, "FakeWebViewGotFocus", fake.gotFocus);
  Bind(fake.module, "FakeWebViewFollowLink", fake.followLink);
  // The mode is set before the host is created, so the fake behaves that way from the host's very
  // first call into it.
  if (fake.reset) fake.reset(mode);
  return fake;
}

// Substring test, used for the log, error texts and reasons throughout.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the host reported through its events.
struct TSeen {
  int loads = 0;
  int focus = 0;
  std::vector<std::string> messages;
  std::vector<double> zooms;
  std::vector<std::string> opened;
  std::vector<std::string> failures;
};

// The test's thread plays the main thread; a plain window plays the main window.
class WebViewHostTest : public ::testing::Test {
 protected:
  // InitMainThread makes this thread the one PumpMainThread serves. The parent is 640 x 480
  // outside, and the view is expected to cover its client area, which is smaller.
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kParentClass;
    RegisterClassExW(&windowClass);
    parent_ = CreateWindowExW(0, kParentClass, L"parent", WS_OVERLAPPEDWINDOW, 50, 50, 640, 480, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // The host is released before its parent window is destroyed and before the main thread is
    // shut down.
    host_.reset();
    DestroyWindow(parent_);
    ShutdownMainThread();
  }

  // Pumps until `done`; the bound only catches a hang.
  template <typename Condition>
  static bool PumpUntil(Condition done) {
    // The condition is checked before each pump, so a condition that is already true returns at
    // once. After 20 s it returns false, and the caller's ASSERT fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      PumpMainThread(10);
    }
    return true;
  }

  // Failures and external addresses are collected in `seen_` rather than acted on, and the error
  // box is off, so each case can check them.
  TWebViewSetup Setup(double zoom = 1.0) {
    TWebViewSetup setup;
    setup.zoomFactor = zoom;
    setup.showErrorBox = false;
    setup.onFailed = [this](const std::string& error) { seen_.failures.push_back(error); };
    setup.openExternal = [this](const std::string& address) { seen_.opened.push_back(address); };
    return setup;
  }

  // Every event only counts or appends to `seen_`; the tests read these counts after pumping.
  TPageHostEvents Events() {
    TPageHostEvents events;
    events.onPageLoaded = [this] { ++seen_.loads; };
    events.onMessage = [this](const std::string& message) { seen_.messages.push_back(message); };
    events.onGotFocus = [this] { ++seen_.focus; };
    events.onZoomChanged = [this](double factor) { seen_.zooms.push_back(factor); };
    return events;
  }

  // A host on the stand-in in `mode`, opened; for "ok", after the page's first load.
  void MakeHost(const char* mode, double zoom = 1.0) {
    // Installed once per test: a loaded library cannot be overwritten.
    if (GetFileAttributesW(Utf8ToWide(LoaderPath(folder_.path())).c_str()) == INVALID_FILE_ATTRIBUTES) {
      // The loader path is fixed per folder, so a second MakeHost in one test (the mode loops)
      // finds the file already loaded and skips the copy.
      InstallLoader(folder_.path(), "fake_webview_loader.dll");
    }
    // Reloading the already loaded module only adds a reference, and `reset` switches it to the
    // new mode.
    fake_ = LoadFake(folder_.path(), mode);
    ASSERT_NE(fake_.reset, nullptr) << "the stand-in did not load";
    auto host = CreateWebViewPageHost(parent_, folder_.path(), Setup(zoom));
    ASSERT_TRUE(host.ok()) << host.error();
    host_ = std::move(host).value();
    host_->SetEvents(Events());
    EXPECT_FALSE(host_->RunScript("early();")) << "no view yet";
    ASSERT_TRUE(host_->Open().ok());
    // Only "ok" reaches a first load. For failing modes MakeHost returns right after Open, and the
    // test waits for the failure itself.
    if (std::string(mode) == "ok") {
      ASSERT_TRUE(PumpUntil([&] { return seen_.loads == 1; }));
    }
  }

  // This is a fresh folder per test; it holds the loader and also serves as the agent folder for
  // the page address and the cache path.
  ScratchFolder folder_;
  HWND parent_ = nullptr;
  TFake fake_;
  TSeen seen_;
  std::unique_ptr<TPageHost> host_;
};

TEST_F(WebViewHostTest, LoaderProblemsAreReportedSoTheWindowCanFallBack) {
  const struct {
    const char* name;
    const char* loader;     // file to install; "" for none
    const char* text;       // its content when not a DLL beside the tests
    const char* fakeMode;   // set when the stand-in plays the browser
    bool withParent;
    const char* expected;
  } cases[] = {
      {"no loader", "", "", nullptr, true, "loader is missing"},
      {"not a DLL", "", "this is not a library", nullptr, true, "could not be loaded"},
      {"no entry point", "fake_webview_loader_without_entry.dll", "", nullptr, true,
       "has no CreateCoreWebView2EnvironmentWithOptions"},
      {"no runtime", "fake_webview_loader.dll", "", "no-runtime", true, "WebView2 runtime is not installed"},
      {"no parent window", "fake_webview_loader.dll", "", "ok", false, "needs a parent window"},
  };
  // Each case gets a new folder, so one case's files cannot reach the next. An empty `loader` and
  // empty `text` together leave no loader at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    // `*c.loader` tests for a non-empty name; "" means no file to copy.
    if (*c.loader) InstallLoader(folder.path(), c.loader);
    if (*c.text) {
      ASSERT_TRUE(MakeFolders(JoinPath(folder.path(), "win64")).ok());
      ASSERT_TRUE(WriteFileAtomic(LoaderPath(folder.path()), c.text).ok());
    }
    TFake fake;
    // The fake is loaded only where the loader itself is fine, so that the runtime check or the
    // missing parent is what fails.
    if (c.fakeMode) {
      fake = LoadFake(folder.path(), c.fakeMode);
      ASSERT_NE(fake.reset, nullptr);
    }
    auto host = CreateWebViewPageHost(c.withParent ? parent_ : nullptr, folder.path(), Setup());
    ASSERT_FALSE(host.ok());
    EXPECT_TRUE(Contains(host.error(), c.expected)) << host.error();
    // Only errors about the loader file itself name its path: not the runtime case, and not the
    // missing parent.
    if (c.withParent && !c.fakeMode) {
      EXPECT_TRUE(Contains(host.error(), LoaderPath(folder.path()))) << host.error();
    }
    // The module is freed before `folder` goes out of scope at the end of the iteration, because
    // Windows cannot delete a loaded DLL.
    if (fake.module) FreeLibrary(fake.module);
  }
}

TEST_F(WebViewHostTest, StartsTheBrowserAsSetUpAndShowsThePage) {
  MakeHost("ok", 1.25);
  // Log lines have the form "key[view] value\n". The trailing "\n" in the expectations makes each
  // value exact: "zoom[0] 1.25\n" would not match a logged 1.255.
  const std::string log = fake_.Log();
  EXPECT_TRUE(Contains(log, "arguments --disable-gpu --disable-direct-composition\n")) << log;
  EXPECT_TRUE(Contains(log, "user-data=" + JoinPath(folder_.path(), "agent\\cache") + "\n")) << log;
  EXPECT_TRUE(Contains(log, "navigate[0] " + AgentPageAddress(folder_.path()) + "\n")) << log;
  EXPECT_TRUE(Contains(log, "loaded[0] ")) << "the page's own address passes the navigation rule\n" << log;
  EXPECT_TRUE(Contains(log, "zoom[0] 1.25\n")) << log;
  EXPECT_TRUE(Contains(log, "visible[0] 1\n")) << log;
  EXPECT_TRUE(Contains(log, "host-objects[0] 0\n")) << log;
  EXPECT_TRUE(Contains(log, "browser-keys[0] 0\n")) << log;  // no reload or back under a running task
  RECT area{};
  GetClientRect(parent_, &area);
  EXPECT_TRUE(Contains(log, "bounds[0] 0,0," + std::to_string(area.right) + "," + std::to_string(area.bottom))) << log;
  // Applying the stored zoom is not a change by the user.
  EXPECT_TRUE(seen_.zooms.empty());
  EXPECT_DOUBLE_EQ(host_->ZoomFactor(), 1.25);
  EXPECT_TRUE(seen_.failures.empty());

  // The view follows the parent's size.
  MoveWindow(parent_, 50, 50, 900, 700, TRUE);
  // MoveWindow delivers WM_SIZE during the call, so the new bounds are in the log without pumping.
  GetClientRect(parent_, &area);
  EXPECT_TRUE(Contains(fake_.Log(), "bounds[0] 0,0," + std::to_string(area.right) + "," + std::to_string(area.bottom)))
      << fake_.Log();
}

TEST_F(WebViewHostTest, CarriesScriptCallsInAndMessagesZoomAndFocusOut) {
  MakeHost("ok");
  EXPECT_TRUE(host_->RunScript("setPhase(\"Looking...\");"));
  EXPECT_TRUE(Contains(fake_.Log(), "script[0] setPhase(\"Looking...\");\n"));

  // The fake calls the host back synchronously, so the message is checked without pumping. The
  // UTF-16 é arrives as the UTF-8 bytes C3 A9.
  ASSERT_TRUE(fake_.postMessage(0, L"{\"type\":\"send\",\"text\":\"caf\u00e9\"}"));
  ASSERT_EQ(seen_.messages.size(), 1u);
  EXPECT_EQ(seen_.messages[0], "{\"type\":\"send\",\"text\":\"caf\xC3\xA9\"}");

  // A zoom by the user is both reported and taken as the host's current factor.
  ASSERT_TRUE(fake_.userZoom(0, 1.5));
  EXPECT_EQ(seen_.zooms, std::vector<double>{1.5});
  EXPECT_DOUBLE_EQ(host_->ZoomFactor(), 1.5);
  host_->SetZoomFactor(2.0);
  EXPECT_EQ(seen_.zooms, std::vector<double>{1.5}) << "the host's own change is not reported back";
  EXPECT_DOUBLE_EQ(host_->ZoomFactor(), 2.0);

  ASSERT_TRUE(fake_.gotFocus(0));
  EXPECT_EQ(seen_.focus, 1);
  host_->Focus();
  EXPECT_TRUE(Contains(fake_.Log(), "focus[0] 0\n")) << "programmatic focus";
  host_->SetVisible(false);
  EXPECT_TRUE(Contains(fake_.Log(), "visible[0] 0\n"));
}

// Each link starts a navigation that the host cancels. Only the https address is handed to
// openExternal; the file address is dropped.
TEST_F(WebViewHostTest, LinksLeaveThePageAndOnlyRealLoadsCount) {
  MakeHost("ok");
  const std::string page = AgentPageAddress(folder_.path());
  const struct {
    const wchar_t* address;
    const char* noted;
    std::vector<std::string> opened;
  } cases[] = {
      {L"https://example.com/help", "cancelled[0] https://example.com/help", {"https://example.com/help"}},
      {L"file:///C:/windows/notepad.exe", "cancelled[0] file:///C:/windows/notepad.exe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noted);
    // This is cleared per case, so each expectation lists only that link's hand-off.
    seen_.opened.clear();
    ASSERT_TRUE(fake_.followLink(0, c.address));
    ASSERT_TRUE(PumpUntil([&] { return Contains(fake_.Log(), c.noted); }));
    EXPECT_EQ(seen_.opened, c.opened);
  }
  // A reload of the page is a load; the cancelled navigations before it,
  // which complete unsuccessfully first, are not.
  ASSERT_TRUE(fake_.followLink(0, Utf8ToWide(page).c_str()));
  // This waits for the reload, the second load. The extra pumps then give any late completion of
  // the cancelled navigations time to be miscounted, and the count must still be exactly 2.
  ASSERT_TRUE(PumpUntil([&] { return seen_.loads >= 2; }));
  for (int i = 0; i < 5; ++i) PumpMainThread(10);
  EXPECT_EQ(seen_.loads, 2);
}

TEST_F(WebViewHostTest, ABrowserThatFailsToStartLeavesTheHostWithoutAView) {
  const struct {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"environment-fails", "could not start"},
      {"controller-fails", "could not be created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The host and `seen_` are reset per mode, so the second case starts with no view and no
    // counts.
    host_.reset();
    seen_ = TSeen{};
    MakeHost(c.mode);
    ASSERT_TRUE(PumpUntil([&] { return !seen_.failures.empty(); }));
    // The extra pumps catch a second failure report; exactly one must arrive.
    for (int i = 0; i < 5; ++i) PumpMainThread(10);
    ASSERT_EQ(seen_.failures.size(), 1u);
    EXPECT_TRUE(Contains(seen_.failures[0], c.expected)) << seen_.failures[0];
    EXPECT_EQ(seen_.loads, 0);
    EXPECT_FALSE(host_->RunScript("x();"));
    const Status opened = host_->Open();
    ASSERT_FALSE(opened.ok());
    // Open after the failure repeats the same reason rather than starting again.
    EXPECT_EQ(opened.error(), seen_.failures[0]);

    // Nothing to print with either.
    TPdfExport pdf(host_.get());
    std::string reason;
    bool unavailable = false;
    // Export is called directly on this thread. With no view it fails at once, and `unavailable`
    // marks it as an export that can never work.
    EXPECT_FALSE(pdf.Export("<p>x</p>", JoinPath(folder_.path(), "x.pdf"), &reason, &unavailable));
    EXPECT_TRUE(Contains(reason, "No web view")) << reason;
    EXPECT_TRUE(unavailable);
  }
}

// Runs an export on a task thread while this thread pumps, as in the program.
bool ExportOnTaskThread(TPdfExport& pdf, const std::string& html, const std::string& path, std::string& reason,
                        bool* unavailable = nullptr) {
  // Export runs on another thread while this one pumps, so the view's main-thread work can
  // proceed. `result` and `reason` are written by the task and read only after join. The 60 s
  // bound stops the pumping, but join still waits for the task.
  std::atomic<bool> finished{false};
  bool result = false;
  std::thread task([&] {
    result = pdf.Export(html, path, &reason, unavailable);
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!finished && std::chrono::steady_clock::now() < deadline) PumpMainThread(10);
  task.join();
  return result;
}

TEST_F(WebViewHostTest, PdfExportPrintsThroughOneHiddenViewOffScreen) {
  MakeHost("ok");
  // The export is held in a unique_ptr so the test can destroy it before the host and then check
  // which views were closed.
  auto pdfOwner = std::make_unique<TPdfExport>(host_.get());
  TPdfExport& pdf = *pdfOwner;
  const std::string html = "<html><body><h1>Bericht f\xC3\xBCr Q3</h1></body></html>";
  const std::string path = JoinPath(folder_.path(), "report.pdf");
  std::string reason;
  ASSERT_TRUE(ExportOnTaskThread(pdf, html, path, reason)) << reason;
  auto written = ReadFileBytes(path);
  ASSERT_TRUE(written.ok());
  // The fake writes its header followed by the HTML it was given, so equality shows the exact
  // bytes, umlaut included, reached the print.
  EXPECT_EQ(*written, "%PDF-1.4 (stand-in)\n" + html);
  const std::string log = fake_.Log();
  // View 1 is the export's own view. Its bounds, its print target and its window's size and place
  // are all checked.
  EXPECT_TRUE(Contains(log, "bounds[1] 0,0,794,1123\n")) << log;
  EXPECT_TRUE(Contains(log, "print[1] " + path + "\n")) << log;
  RECT frame{};
  // The window the export gave view 1 sits at 6000,0, with the same size as the view's bounds.
  ASSERT_TRUE(GetWindowRect(fake_.parent(1), &frame));
  EXPECT_EQ(frame.left, 6000);
  EXPECT_EQ(frame.top, 0);
  EXPECT_EQ(frame.right - frame.left, 794);
  EXPECT_EQ(frame.bottom - frame.top, 1123);

  // The second export reuses the view.
  const std::string second = JoinPath(folder_.path(), "second.pdf");
  ASSERT_TRUE(ExportOnTaskThread(pdf, "<p>two</p>", second, reason)) << reason;
  EXPECT_EQ(ReadFileBytes(second).value_or(""), "%PDF-1.4 (stand-in)\n<p>two</p>");
  // No "controller[2]" means no third view was made for the second export.
  EXPECT_FALSE(Contains(fake_.Log(), "controller[2]")) << fake_.Log();

  // A document larger than the view takes as a string goes through a
  // temporary file, which is gone once the page is in the view.
  std::string big = "<html><body>";
  while (big.size() < 1500 * 1000) big += "<p>Zeile mit \xC3\xBC" "berlangem Inhalt</p>";
  // The loop has already grown `big` to at least 1,500,000 bytes before it is closed here.
  big += "</body></html>";
  const std::string large = JoinPath(folder_.path(), "large.pdf");
  ASSERT_TRUE(ExportOnTaskThread(pdf, big, large, reason)) << reason;
  EXPECT_TRUE(ReadFileBytes(large).value_or("") == "%PDF-1.4 (stand-in)\n" + big);
  const std::string afterLarge = fake_.Log();
  // The "read-file[1] " line names the file view 1 read. It is cut out up to the end of its line
  // and must be gone afterwards.
  const size_t marker = afterLarge.find("read-file[1] ");
  ASSERT_NE(marker, std::string::npos) << afterLarge;
  const size_t start = marker + std::string("read-file[1] ").size();
  const std::string tempFile = afterLarge.substr(start, afterLarge.find('\n', start) - start);
  EXPECT_EQ(GetFileAttributesW(Utf8ToWide(tempFile).c_str()), INVALID_FILE_ATTRIBUTES) << tempFile;

  // Asked on the main thread itself, it keeps the message loop going while it waits.
  const std::string third = JoinPath(folder_.path(), "third.pdf");
  ASSERT_TRUE(pdf.Export("<p>three</p>", third, &reason)) << reason;
  EXPECT_TRUE(ReadFileBytes(third).ok());

  // Closing the export closes its view and leaves the page's view alone.
  pdfOwner.reset();
  EXPECT_TRUE(Contains(fake_.Log(), "close[1]\n"));
  EXPECT_FALSE(Contains(fake_.Log(), "close[0]\n"));
  host_.reset();
  // Only destroying the host closes view 0.
  EXPECT_TRUE(Contains(fake_.Log(), "close[0]\n"));
}

TEST_F(WebViewHostTest, PdfExportSaysWhyNoFileWasWritten) {
  const struct {
    const char* mode;
    const char* expected;
  } cases[] = {
      {"print-fails", "Printing to PDF failed"},
      {"html-fails", "HTML could not be loaded"},
      {"old-runtime", "too old to print"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    host_.reset();
    seen_ = TSeen{};
    MakeHost(c.mode);
    ASSERT_TRUE(PumpUntil([&] { return seen_.loads == 1; }));
    TPdfExport pdf(host_.get());
    std::string reason;
    // This starts true so the check below shows Export itself set it to false.
    bool unavailable = true;
    const std::string path = JoinPath(folder_.path(), std::string(c.mode) + ".pdf");
    EXPECT_FALSE(ExportOnTaskThread(pdf, "<p>x</p>", path, reason, &unavailable));
    EXPECT_TRUE(Contains(reason, c.expected)) << reason;
    EXPECT_FALSE(unavailable) << "the view exists: this export failed, another may work";
    // A failed export leaves no file at `path`.
    EXPECT_FALSE(ReadFileBytes(path).ok()) << "no file";
  }
}

// A page host that is not the web view (the loopback bridge, for one).
class TOtherHost : public TPageHost {
 public:
  // Every method does nothing or reports success, so only its type tells the export it is not the
  // web view host.
  void SetEvents(TPageHostEvents) override {}
  Status Open() override { return {}; }
  bool RunScript(const std::string&) override { return true; }
  double ZoomFactor() const override { return 1; }
  void SetZoomFactor(double) override {}
  void Focus() override {}
  void SetVisible(bool) override {}
};

TEST(PdfExport, WithoutTheWebViewFailsAtOnceSayingWhy) {
  TOtherHost other;
  // Both a null host and a host of another type must fail the same way.
  TPageHost* hosts[] = {nullptr, &other};
  for (TPageHost* host : hosts) {
    SCOPED_TRACE(host ? "another host" : "no host");
    TPdfExport pdf(host);
    std::string reason;
    bool unavailable = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pdf.Export("<p>x</p>", "C:\\nowhere\\x.pdf", &reason, &unavailable));
    EXPECT_TRUE(Contains(reason, "No web view is available")) << reason;
    EXPECT_TRUE(unavailable) << "an export that can never work is not a failed attempt";
    // Not after the 10 s wait for a view that can never come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

}  // namespace

// The settings window where the web view exists: a window of its own showing
// settings.htm (and keeping to it), hidden until asked for, 900 x 600 inside
// at least, and closed by hiding.
TEST_F(WebViewHostTest, TheSettingsWindowShowsItsOwnPageInAWindowOfItsOwn) {
  // `folder_` is fresh for this test, so the loader is installed without the check MakeHost makes.
  InstallLoader(folder_.path(), "fake_webview_loader.dll");
  fake_ = LoadFake(folder_.path(), "ok");
  ASSERT_NE(fake_.reset, nullptr);
  int closed = 0;
  // The callback counts closes, so WM_CLOSE can be seen reaching it.
  auto window = TSettingsWindow::Create(folder_.path(), 1.0, [&] { ++closed; });
  ASSERT_TRUE(window.ok()) << window.error();
  TSettingsWindow& settings = **window;
  HWND hwnd = reinterpret_cast<HWND>(settings.Handle());
  settings.Host().SetEvents(Events());
  ASSERT_TRUE(settings.Host().Open().ok());
  // Open starts the view; nothing is shown until Show is called.
  ASSERT_TRUE(PumpUntil([&] { return seen_.loads == 1; })) << fake_.Log();
  EXPECT_TRUE(Contains(fake_.Log(), "navigate[0] " + AgentPageAddress(folder_.path(), "settings.htm") + "\n"))
      << fake_.Log();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t caption[32] = {};
  GetWindowTextW(hwnd, caption, 32);
  // The caption is read into a 32-wide-character buffer and compared whole.
  EXPECT_EQ(std::wstring(caption), L"Setting");
  RECT area{};
  GetClientRect(hwnd, &area);
  // Before any resizing, the client area is exactly 900 x 600.
  EXPECT_EQ(area.right, 900);
  EXPECT_EQ(area.bottom, 600);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  // Made smaller than its smallest size, it stays at that size.
  settings.Show();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // The 300 x 200 passed here is an outer size. The minimum size keeps the client area at no less
  // than 900 x 600.
  SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(hwnd, &area);
  EXPECT_GE(area.right, 900);
  EXPECT_GE(area.bottom, 600);
  // The chat page is not its page.
  const std::string chat = AgentPageAddress(folder_.path());
  // The chat page's address is cancelled in this window, and the load count stays 1.
  ASSERT_TRUE(fake_.followLink(0, Utf8ToWide(chat).c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Contains(fake_.Log(), "cancelled[0] " + chat); })) << fake_.Log();
  EXPECT_EQ(seen_.loads, 1);
  // WM_CLOSE hides the window instead of destroying it, and calls the callback once.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(closed, 1);
}
