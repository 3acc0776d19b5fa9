/*
 * Prints HTML to a PDF file through a hidden WebView2 view built on the main thread from the page
 * host's browser environment. Export, on the calling thread, has the main thread start the view,
 * waits until it is ready or unavailable, then numbers a job and posts LoadHtml; the view's
 * navigation-completed handler prints to the target path and Finish wakes the waiter. One TShared
 * holds both the main-thread state and the mutex-guarded results, and callbacks hold it only
 * weakly, so once the exporter is destroyed late callbacks find nothing. The first unavailability
 * reason sticks and fails every later export.
 */
#include "app/pdf_export.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/page_navigation.h"
#include "app/webview2_com_win.h"
#include "app/webview_page_host_win.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/text.h"
#include "base/win_include.h"

using wv2::TComHandler;
using wv2::TComPtr;

namespace {

constexpr wchar_t kWindowClass[] = L"QuavelPdfView";
// Off screen, an A4 page at 96 dpi.
constexpr int kLeft = 6000, kTop = 0, kWidth = 794, kHeight = 1123;
constexpr auto kReadyWait = std::chrono::milliseconds(10000);
constexpr auto kPrintWait = std::chrono::milliseconds(30000);
// The view takes HTML strings of up to 2 MB (of UTF-16); a larger document
// (pictures inside it, say) is loaded from a temporary file instead.
constexpr size_t kLargestHtmlString = 2u * 1000 * 1000;

// Formats an HRESULT as eight upper-case hex digits after 0x (ten characters plus the terminator,
// within the 16-byte buffer) for the failure reasons.
std::string CodeText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
  return code;
}

std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // Asked with no buffer, GetFullPathNameW returns the size needed including the terminator; on
  // failure (0) the path is handed on as given.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  // The second call returns the length without the terminator, so resize drops the trailing null
  // that the first size counted.
  full.resize(GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr));
  return full;
}

HWND MakeHiddenWindow() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // a second registration fails harmlessly
  // A tool window that never takes the focus: no taskbar button, nothing the
  // user sees, but a shown window, so the browser lays the page out.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWindowClass, L"", WS_POPUP, kLeft, kTop,
                                kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

}  // namespace

struct TPdfExport::TShared {
  // Main thread only.
  TWebViewPageHost* host = nullptr;
  HWND window = nullptr;
  TComPtr<wv2::ICoreWebView2Controller> controller;
  TComPtr<wv2::ICoreWebView2> view;
  wv2::TEventToken completedToken{};
  // Set on the first StartView and never cleared, so a failed start is not retried; later exports
  // read the stored unavailable reason instead.
  bool starting = false;
  // Set by the destructor; callbacks that arrive afterwards close what they made instead of
  // keeping it.
  bool closed = false;
  uint64_t loadingJob = 0;  // the export whose HTML the view is loading
  std::wstring loadingPath;
  std::string tempFile;  // the document of a large export, while it loads

  // Shared with the exporting thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::string unavailable;  // set: no view can be made, and why
  // The number of the latest export; Finish drops results for any other number, so a job that
  // timed out cannot satisfy a later one.
  uint64_t job = 0;
  bool done = false;
  bool result = false;
  std::string reason;

  std::mutex exportMutex;  // one export at a time

  void SetUnavailable(const std::string& why) {
    {
      std::lock_guard lock(mutex);
      if (unavailable.empty()) unavailable = why;
    }
    changed.notify_all();
  }
  void SetReady() {
    {
      std::lock_guard lock(mutex);
      ready = true;
    }
    changed.notify_all();
  }
  void Finish(uint64_t finished, bool ok, const std::string& why) {
    {
      std::lock_guard lock(mutex);
      if (finished != job) return;  // an export that has already given up
      done = true;
      result = ok;
      reason = why;
    }
    changed.notify_all();
  }

  // Waits for `condition` (checked under the lock). On the main thread the
  // message loop keeps running, since the view's work happens there.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A condition-variable wait here would block the thread that must run the view's callbacks, so
    // the main thread polls, pumping messages for 50 ms between checks.
    if (IsOnMainThread()) {
      for (;;) {
        {
          std::lock_guard lock(mutex);
          if (condition()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        PumpMainThread(50);
      }
    }
    std::unique_lock lock(mutex);
    // The predicate form rechecks under the lock, so spurious wakeups and notifications sent
    // before the wait began are both handled.
    return changed.wait_until(lock, deadline, condition);
  }

  void DropTempFile() {
    if (tempFile.empty()) return;
    DeleteFileW(Utf8ToWide(tempFile).c_str());
    tempFile.clear();
  }

  // Unsubscribes before closing the controller and destroys the window last, since it is the
  // controller's parent; the temp file goes first because nothing will finish loading it.
  void CloseView() {
    DropTempFile();
    if (view) view->remove_NavigationCompleted(view.get(), completedToken);
    if (controller) controller->Close(controller.get());
    view.Reset();
    controller.Reset();
    if (window) DestroyWindow(window);
    window = nullptr;
  }
};

namespace {

using TShared = TPdfExport::TShared;

void OnNavigated(const std::shared_ptr<TShared>& shared, wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
  // A loadingJob of 0 means no export is waiting for this navigation (a failed start, or a
  // completion already handled), so the event is ignored.
  const uint64_t job = shared->loadingJob;
  if (job == 0 || !shared->view) return;
  shared->loadingJob = 0;
  shared->DropTempFile();  // the page is in the view now
  BOOL loaded = FALSE;
  if (args) args->vtbl->get_IsSuccess(args, &loaded);
  if (!loaded) {
    shared->Finish(job, false, "The HTML could not be loaded into the hidden web view");
    return;
  }
  // PrintToPdf lives on the ICoreWebView2_7 interface; a runtime that lacks it fails the query.
  auto printer = shared->view.Query<wv2::ICoreWebView2_7>();
  if (!printer) {
    shared->Finish(job, false, "The installed WebView2 runtime is too old to print to PDF");
    return;
  }
  // The completion handler captures the job number, so its result lands only if that export is
  // still the current one.
  const std::weak_ptr<TShared> weak = shared;
  auto printed = TComHandler<wv2::ICoreWebView2PrintToPdfCompletedHandler>::Make([weak, job](HRESULT error, BOOL ok) {
    if (auto shared = weak.lock()) {
      const bool written = SUCCEEDED(error) && ok;
      shared->Finish(job, written, written ? "" : "Printing to PDF failed (" + CodeText(error) + ")");
    }
    return S_OK;
  });
  const HRESULT started = printer->PrintToPdf(printer.get(), shared->loadingPath.c_str(), nullptr, printed.get());
  if (FAILED(started)) shared->Finish(job, false, "Printing to PDF could not start (" + CodeText(started) + ")");
}

void OnController(const std::shared_ptr<TShared>& shared, HRESULT result, wv2::ICoreWebView2Controller* created) {
  // The exporter was destroyed while the controller was being made: close it now, since nothing
  // else will.
  if (shared->closed) {
    if (created) created->vtbl->Close(created);
    return;
  }
  if (FAILED(result) || !created) {
    shared->SetUnavailable("The hidden web view could not be created (" + CodeText(FAILED(result) ? result : E_POINTER) +
                           ")");
    return;
  }
  shared->controller = TComPtr<wv2::ICoreWebView2Controller>::Share(created);
  shared->controller->put_Bounds(shared->controller.get(), RECT{0, 0, kWidth, kHeight});
  shared->controller->put_IsVisible(shared->controller.get(), TRUE);
  if (FAILED(shared->controller->get_CoreWebView2(shared->controller.get(), shared->view.Out())) || !shared->view) {
    shared->SetUnavailable("The hidden web view has no page view");
    return;
  }
  const std::weak_ptr<TShared> weak = shared;
  auto completed = TComHandler<wv2::ICoreWebView2NavigationCompletedEventHandler>::Make(
      [weak](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationCompletedEventArgs* args) {
        if (auto shared = weak.lock()) OnNavigated(shared, args);
        return S_OK;
      });
  shared->view->add_NavigationCompleted(shared->view.get(), completed.get(), &shared->completedToken);
  shared->SetReady();
}

// Main thread: starts making the hidden view, once.
void StartView(const std::shared_ptr<TShared>& shared) {
  if (shared->starting || shared->closed) return;
  shared->starting = true;
  const std::weak_ptr<TShared> weak = shared;
  // Both callbacks hold the shared state weakly; if the exporter is gone they do nothing, and a
  // controller created too late is closed at once.
  shared->host->WhenEnvironmentReady(
      [weak](TComPtr<wv2::ICoreWebView2Environment> environment) {
        auto shared = weak.lock();
        if (!shared || shared->closed) return;
        shared->window = MakeHiddenWindow();
        if (!shared->window) {
          shared->SetUnavailable("The hidden window for PDF export could not be created");
          return;
        }
        auto created = TComHandler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Make(
            [weak](HRESULT result, wv2::ICoreWebView2Controller* controller) {
              if (auto shared = weak.lock()) {
                OnController(shared, result, controller);
              } else if (controller) {
                controller->vtbl->Close(controller);
              }
              return S_OK;
            });
        const HRESULT started =
            environment->CreateCoreWebView2Controller(environment.get(), shared->window, created.get());
        if (FAILED(started)) shared->SetUnavailable("The hidden web view could not be created (" + CodeText(started) + ")");
      },
      [weak](const std::string& error) {
        if (auto shared = weak.lock()) shared->SetUnavailable("No web view is available to render the PDF: " + error);
      });
}

// One file name per process and job, e.g. job 3 in process 1234 gives quavel-pdf-1234-3.htm in the
// temp folder, so concurrent processes and successive jobs do not share a file.
std::string TempHtmlPath(uint64_t job) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return WideToUtf8(folder) + "quavel-pdf-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(job) +
         ".htm";
}

// Main thread: loads the HTML; the print follows when the load completes.
void LoadHtml(const std::shared_ptr<TShared>& shared, uint64_t job, const std::string& html, const std::string& path) {
  if (shared->closed || !shared->view) {
    shared->Finish(job, false, "The hidden web view is gone");
    return;
  }
  // Removes any file left by an earlier load that never completed before this job takes the slot.
  shared->DropTempFile();
  shared->loadingJob = job;
  shared->loadingPath = FullPath(path);
  const std::wstring content = Utf8ToWide(html);
  HRESULT started = S_OK;
  // The limit is in bytes of UTF-16: 1,000,000 characters are 2,000,000 bytes, not below the
  // limit, so that document goes through a temporary file.
  if (content.size() * sizeof(wchar_t) < kLargestHtmlString) {
    started = shared->view->NavigateToString(shared->view.get(), content.c_str());
  } else {
    const std::string file = TempHtmlPath(job);
    const Status written = WriteFileAtomic(file, html);
    if (!written.ok()) {
      shared->loadingJob = 0;
      shared->Finish(job, false, "The HTML could not be written for the hidden web view: " + written.error());
      return;
    }
    shared->tempFile = file;
    started = shared->view->Navigate(shared->view.get(), Utf8ToWide(FileAddress(file)).c_str());
  }
  // On a failed start no completion will come, so the job is cleared and its file removed here.
  if (FAILED(started)) {
    shared->loadingJob = 0;
    shared->DropTempFile();
    shared->Finish(job, false, "The HTML could not be handed to the hidden web view (" + CodeText(started) + ")");
  }
}

}  // namespace

TPdfExport::TPdfExport(TPageHost* host) : shared_(std::make_shared<TShared>()) {
  // Any other kind of host leaves host null, which makes every Export fail at once as unavailable.
  shared_->host = dynamic_cast<TWebViewPageHost*>(host);
}

TPdfExport::~TPdfExport() {
  // Marked closed first so callbacks still in flight close their own objects; SetUnavailable then
  // wakes any export waiting on this object.
  shared_->closed = true;
  shared_->CloseView();
  shared_->SetUnavailable("The PDF export was closed");
}

bool TPdfExport::Export(const std::string& html, const std::string& path, std::string* reason, bool* unavailable) {
  const std::shared_ptr<TShared> shared = shared_;
  std::lock_guard exportLock(shared->exportMutex);
  if (unavailable) *unavailable = false;
  const auto fail = [&](const std::string& why) {
    LogWarning("PDF export to " + path + ": " + why);
    if (reason) *reason = why;
    return false;
  };
  const auto failForGood = [&](const std::string& why) {
    if (unavailable) *unavailable = true;
    return fail(why);
  };
  if (!shared->host) {
    return failForGood("No web view is available to render the PDF (the page is not shown in the embedded web view)");
  }

  const Status asked = RunOnMainThread([shared] { StartView(shared); });
  if (!asked.ok()) return fail(asked.error());
  const bool settled = shared->WaitFor([&] { return shared->ready || !shared->unavailable.empty(); }, kReadyWait);
  {
    // Checked whether or not the wait settled, so an unavailability reported at the deadline is
    // reported as unavailable rather than as a timeout.
    std::lock_guard lock(shared->mutex);
    if (!shared->unavailable.empty()) return failForGood(shared->unavailable);
  }
  if (!settled) return fail("The hidden web view was not ready within 10 seconds");

  uint64_t job = 0;
  {
    std::lock_guard lock(shared->mutex);
    // A new job number and cleared results, so a late Finish for an earlier job is ignored and
    // stale results are not read.
    job = ++shared->job;
    shared->done = false;
    shared->result = false;
    shared->reason.clear();
  }
  const Status posted = PostToMainThread([shared, job, html, path] { LoadHtml(shared, job, html, path); });
  if (!posted.ok()) return fail(posted.error());
  if (!shared->WaitFor([&] { return shared->done || !shared->unavailable.empty(); }, kPrintWait)) {
    return fail("Printing to PDF did not finish within 30 seconds");
  }
  std::lock_guard lock(shared->mutex);
  if (!shared->done) return fail(shared->unavailable);
  if (!shared->result) return fail(shared->reason);
  return true;
}
