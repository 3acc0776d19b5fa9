// Captures on the real Wine desktop (Xvfb, 1920 x 1080): plain copies, window
// sets and compositions, the black-frame refusal, settle waits and the
// geometry of model pictures checked against the test window's known colours.
#include "screen/screen_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "base/main_thread.h"
#include "base/text.h"
#include "base/win_include.h"
#include "screen/desktop_duplication.h"
#include "screen/desktop_windows.h"
#include "screen/jpeg_codec.h"
#include "screen/vision_geometry.h"
#include "testing/paint_window_client.h"

namespace {

using paint_window::Mark;

HWND H(WindowHandle w) { return reinterpret_cast<HWND>(w); }

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return true;
}

bool Near(const uint8_t* bgra, uint32_t rgb, int tolerance = 48) {
  return std::abs(bgra[2] - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
         std::abs(bgra[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(bgra[0] - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

BgraFrame Decode(const std::string& jpeg) {
  auto decoded = DecodeJpeg(jpeg);
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
  return decoded.ok() ? std::move(*decoded) : BgraFrame{};
}

// Where the pixels of one colour lie inside `area` of a picture.
struct Blob {
  int count = 0;
  double cx = 0, cy = 0;  // centre, in picture pixels (pixel centres at +0.5)
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Blob FindColour(const BgraFrame& picture, uint32_t rgb, ScreenRect area) {
  Blob blob;
  const ConstBgraView view = picture.View();
  for (int y = std::max(0, area.top); y < std::min(view.height, area.top + area.height); ++y) {
    for (int x = std::max(0, area.left); x < std::min(view.width, area.left + area.width); ++x) {
      if (!Near(view.Pixel(x, y), rgb)) continue;
      ++blob.count;
      blob.cx += x + 0.5;
      blob.cy += y + 0.5;
      blob.left = std::min(blob.left, x);
      blob.top = std::min(blob.top, y);
      blob.right = std::max(blob.right, x);
      blob.bottom = std::max(blob.bottom, y);
    }
  }
  if (blob.count) {
    blob.cx /= blob.count;
    blob.cy /= blob.count;
  }
  return blob;
}

std::string NotepadPath() {
  wchar_t folder[MAX_PATH];
  GetSystemDirectoryW(folder, MAX_PATH);
  return WideToUtf8(folder) + "\\notepad.exe";
}

class ScreenCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitMainThread().ok());
    SetCaptureSwitches({});
  }
  void TearDown() override {
    SetCaptureSwitches({});
    ShutdownMainThread();
  }

  // A fresh paint window in front (each test starts its own and the process
  // ends with the test).
  paint_window::Client& StartPaint(std::vector<std::string> arguments) {
    auto started = paint_window::Client::Start(arguments);
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    if (!started.ok()) throw std::runtime_error("paint_window did not start");
    paint_ = std::make_unique<paint_window::Client>(std::move(*started));
    FocusWindow(paint_->shown().window);
    return *paint_;
  }

  // The screen position of a mark's centre.
  ScreenPoint MarkCentre(const Mark& m) const {
    return {paint_->shown().clientLeft + m.x + paint_window::kMarkSide / 2,
            paint_->shown().clientTop + m.y + paint_window::kMarkSide / 2};
  }
  std::array<Mark, 5> Marks() const { return paint_window::Marks(paint_->shown().clientW, paint_->shown().clientH); }
  ScreenRect ClientRect() const {
    const auto& s = paint_->shown();
    return {s.clientLeft, s.clientTop, s.clientW, s.clientH};
  }

  std::unique_ptr<paint_window::Client> paint_;
};

TEST_F(ScreenCapture, PlainCopyShowsTheWindowsColoursInPlace) {
  StartPaint({"--at", "200", "150", "600", "400"});
  const ScreenRect client = ClientRect();
  std::string jpeg = "old";
  ASSERT_TRUE(CaptureRegion(client.left, client.top, client.width, client.height, client.width, client.height, jpeg,
                            95, true))
      << LastCaptureError();
  EXPECT_EQ(LastCaptureError(), "");
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
  const BgraFrame picture = Decode(jpeg);
  ASSERT_EQ(picture.width, client.width);
  ASSERT_EQ(picture.height, client.height);
  for (const Mark& m : Marks()) {
    SCOPED_TRACE(testing::Message() << "mark at " << m.x << "," << m.y);
    EXPECT_TRUE(Near(picture.View().Pixel(m.x + 20, m.y + 20), m.rgb));
  }
  EXPECT_TRUE(Near(picture.View().Pixel(5, client.height / 2), paint_window::kBackground));

  // Another size gives other bytes.
  std::string half;
  ASSERT_TRUE(CaptureRegion(client.left, client.top, client.width, client.height, client.width / 2, client.height / 2,
                            half, 95, true));
  EXPECT_NE(half, jpeg);
  EXPECT_EQ(Decode(half).width, client.width / 2);
}

TEST_F(ScreenCapture, RefusesRectanglesOffTheDesktopAndBadSizes) {
  std::string jpeg = "stale";
  EXPECT_FALSE(CaptureRegion(5000, 5000, 200, 200, 200, 200, jpeg, 90, true));
  EXPECT_TRUE(jpeg.empty());
  EXPECT_NE(LastCaptureError(), "");
  jpeg = "stale";
  EXPECT_FALSE(CaptureRegion(0, 0, 0, 100, 100, 100, jpeg, 90, true));
  EXPECT_TRUE(jpeg.empty());
  EXPECT_EQ(LastCaptureError(), "bad size");
}

TEST_F(ScreenCapture, RefusesABlackScreen) {
  const ScreenRect screen = VirtualScreenRect();
  ASSERT_EQ(screen, (ScreenRect{0, 0, 1920, 1080}));
  StartPaint({"--at", "0", "0", "1920", "1080", "--borderless", "--solid", "000000"});
  std::string jpeg = "stale";
  VirtualScreenPicture picture;
  EXPECT_FALSE(CaptureVirtualScreen(jpeg, 1920, 80, picture));
  EXPECT_EQ(LastCaptureError(), "frame was BLACK (mean 0, lit 0 of 1000)");
  EXPECT_TRUE(jpeg.empty());
}

TEST_F(ScreenCapture, WholeScreenPictureKeepsTheScreensShape) {
  StartPaint({"--at", "200", "150", "600", "400"});
  std::string jpeg;
  VirtualScreenPicture picture;
  ASSERT_TRUE(CaptureVirtualScreen(jpeg, 1000, 80, picture)) << LastCaptureError();
  EXPECT_EQ(picture.width, 1000);
  EXPECT_EQ(picture.height, 562);  // 1080 * 1000 / 1920 = 562.5, halves to even
  EXPECT_DOUBLE_EQ(picture.scaleX, 1.92);
  EXPECT_DOUBLE_EQ(picture.scaleY, 1080.0 / 562);
  EXPECT_EQ(picture.left, 0);
  const BgraFrame decoded = Decode(jpeg);
  EXPECT_EQ(decoded.width, 1000);
  EXPECT_EQ(decoded.height, 562);
}

TEST_F(ScreenCapture, WindowSetsTakeMenusAndOwnedWindowsOnly) {
  auto& paint = StartPaint({"--at", "300", "200", "500", "350", "--title", "Window set test"});
  const ScreenRect frame{paint.shown().left, paint.shown().top, paint.shown().width, paint.shown().height};
  ScreenRect rect;
  ASSERT_TRUE(CollectWindowSet("paint_window.exe", true, false, true, rect));
  EXPECT_EQ(rect, frame);
  EXPECT_EQ(CurrentWindowSet().windows, THWNDs{paint.shown().window});
  EXPECT_EQ(CurrentWindowSet().gridAnchor, (ScreenPoint{frame.left, frame.top}));

  // An owned pop-up over the right edge widens the union; a 30-pixel-high
  // ordinary window of the program does not join.
  PostMessageW(H(paint.shown().window), paint_window::kOpenPopup, 0, 0);
  auto popup = paint.WaitLine("popup");
  ASSERT_TRUE(popup.has_value());
  PostMessageW(H(paint.shown().window), paint_window::kOpenSmallWindow, 0, 0);
  auto small = paint.WaitLine("small");
  ASSERT_TRUE(small.has_value());
  const WindowHandle popupWindow = std::stoull((*popup)[1]);
  const WindowHandle smallWindow = std::stoull((*small)[1]);
  ASSERT_EQ(std::stoi((*small)[5]), 30) << "the small window got another height";
  for (bool ownedOnly : {false, true}) {
    SCOPED_TRACE(ownedOnly ? "owned only" : "all of the process");
    ASSERT_TRUE(CollectWindowSet("paint_window.exe", true, ownedOnly, true, rect));
    EXPECT_EQ(rect.left, frame.left);
    EXPECT_EQ(rect.left + rect.width, std::stoi((*popup)[2]) + std::stoi((*popup)[4]));
    const THWNDs& windows = CurrentWindowSet().windows;
    EXPECT_NE(std::find(windows.begin(), windows.end(), popupWindow), windows.end());
    EXPECT_EQ(std::find(windows.begin(), windows.end(), smallWindow), windows.end());
  }
  PostMessageW(H(paint.shown().window), paint_window::kCloseExtras, 0, 0);
  ASSERT_TRUE(paint.WaitLine("closed").has_value());

  // An open menu of the program joins.
  PostMessageW(H(paint.shown().window), paint_window::kOpenMenu, 0, MAKELPARAM(350, 260));
  ASSERT_TRUE(paint.WaitLine("menu").has_value());
  ASSERT_TRUE(WaitFor([] { return MenuOpen(); }));
  ASSERT_TRUE(CollectWindowSet("paint_window.exe", true, true, true, rect));
  bool menuJoined = false;
  for (WindowHandle w : CurrentWindowSet().windows) menuJoined = menuJoined || WindowClassName(w) == "#32768";
  EXPECT_TRUE(menuJoined);
  PostMessageW(H(paint.shown().window), paint_window::kCloseExtras, 0, 0);
  ASSERT_TRUE(paint.WaitLine("closed").has_value());

  // Moved so that 39 pixels stay on the screen: no set. A probe (keep off)
  // leaves the kept set alone.
  ASSERT_TRUE(CollectWindowSet("paint_window.exe", true, true, true, rect));
  SetWindowPos(H(paint.shown().window), nullptr, 1920 - 39, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(WaitFor([&] { return WindowFrameRect(paint.shown().window)->left == 1920 - 39; }));
  EXPECT_FALSE(CollectWindowSet("paint_window.exe", true, true, false, rect));
  EXPECT_EQ(CurrentWindowSet().windows, THWNDs{paint.shown().window});
  EXPECT_FALSE(CollectWindowSet("paint_window.exe", true, true, true, rect));
  EXPECT_TRUE(CurrentWindowSet().empty());
  EXPECT_FALSE(CollectWindowSet("no_such_program.exe", true, true, true, rect));
}

// A window of this process painted like paint_window's: PrintWindow paints
// only windows of the calling process under Wine, so the covered window of
// the composition test lives here. It has no frame, because Wine's WM_PRINT
// draws the client area at the window's origin where Windows draws the frame
// around it.
LRESULT CALLBACK OwnPaintProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto paint = [window](HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    const auto fill = [dc](RECT r, uint32_t rgb) {
      const HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    };
    fill(client, paint_window::kBackground);
    for (const Mark& m : paint_window::Marks(client.right, client.bottom)) {
      fill(RECT{m.x, m.y, m.x + paint_window::kMarkSide, m.y + paint_window::kMarkSide}, m.rgb);
    }
  };
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      paint(BeginPaint(window, &ps));
      EndPaint(window, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wparam));
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(ScreenCapture, ComposesACoveredWindowFromItsOwnPainting) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = OwnPaintProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuavelOwnPaint";
  RegisterClassW(&windowClass);
  const HWND own = CreateWindowExW(0, L"QuavelOwnPaint", L"Composition test", WS_POPUP, 200, 150, 600, 400,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_TRUE(own);
  ShowWindow(own, SW_SHOW);
  UpdateWindow(own);
  RECT clientRect{};
  GetClientRect(own, &clientRect);
  POINT origin{0, 0};
  ClientToScreen(own, &origin);
  const Mark centre = paint_window::Marks(clientRect.right, clientRect.bottom)[4];
  const ScreenPoint c{origin.x + centre.x + 20, origin.y + centre.y + 20};

  ProcessOptions shown;
  shown.show_windows = true;
  auto notepad = ChildProcess::Start({NotepadPath()}, shown);
  ASSERT_TRUE(notepad.ok()) << notepad.error();
  ASSERT_TRUE(WaitFor([] { return FindWindowByProgram("notepad.exe") != kNoWindow; }, 30000));
  const WindowHandle cover = FindWindowByProgram("notepad.exe");
  // Notepad over the middle of the window, in front.
  SetWindowPos(H(cover), HWND_TOP, 380, 260, 300, 200, SWP_SHOWWINDOW);
  FocusWindow(cover);
  ASSERT_TRUE(WaitFor([&] { return WindowFrameRect(cover)->left == 380; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let Notepad paint
  PumpMainThread(50);

  const std::string program = ProgramOfWindow(reinterpret_cast<WindowHandle>(own));
  ScreenRect rect;
  ASSERT_TRUE(CollectWindowSet(program, true, false, true, rect));
  const int px = c.x - rect.left, py = c.y - rect.top;

  std::string plain;
  ASSERT_TRUE(CaptureRegion(rect.left, rect.top, rect.width, rect.height, rect.width, rect.height, plain, 95, true));
  EXPECT_FALSE(Near(Decode(plain).View().Pixel(px, py), centre.rgb)) << "Notepad should hide the centre mark";

  SetCaptureSwitches({true, false, false});
  std::string composed;
  ASSERT_TRUE(
      CaptureRegion(rect.left, rect.top, rect.width, rect.height, rect.width, rect.height, composed, 95, false))
      << LastCaptureError();
  EXPECT_TRUE(Near(Decode(composed).View().Pixel(px, py), centre.rgb)) << CaptureLog();
  EXPECT_NE(CaptureLog().find("[QuavelOwnPaint "), std::string::npos) << CaptureLog();
  EXPECT_NE(CaptureLog().find(" PW real="), std::string::npos) << CaptureLog();
  EXPECT_NE(CaptureLog().find("[phases comp="), std::string::npos) << CaptureLog();
  EXPECT_EQ(BackgroundFill(), 0) << "a bright window gets a black background";

  // On top and uncovered, the window comes from the duplication frame, or
  // from the screen where there is none (Wine).
  SetWindowPos(H(cover), nullptr, 1300, 600, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(WaitFor([&] { return WindowFrameRect(cover)->left == 1300; }));
  FocusWindow(reinterpret_cast<WindowHandle>(own));
  PumpMainThread(100);
  ASSERT_TRUE(
      CaptureRegion(rect.left, rect.top, rect.width, rect.height, rect.width, rect.height, composed, 95, false));
  const std::string expected = DuplicationAvailable() ? " BLIT-vis real=" : " PWfail-blit ";
  EXPECT_NE(CaptureLog().find(expected), std::string::npos) << CaptureLog();
  EXPECT_TRUE(Near(Decode(composed).View().Pixel(px, py), centre.rgb));
  notepad->Kill();
  DestroyWindow(own);
}

// Another program's window that cannot paint itself here (PrintWindow of a
// foreign window paints nothing under Wine) is copied from the screen: the
// picture shows what the screen shows instead of a hole.
TEST_F(ScreenCapture, AWindowThatPaintsNothingIsCopiedFromTheScreen) {
  auto& paint = StartPaint({"--at", "200", "150", "600", "400", "--no-print"});
  const HWND blocker = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 700, 400, 200, 200,
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(blocker);
  PumpMainThread(100);
  ScreenRect rect;
  ASSERT_TRUE(CollectWindowSet("paint_window.exe", true, false, true, rect));
  SetCaptureSwitches({true, false, false});
  std::string composed;
  ASSERT_TRUE(
      CaptureRegion(rect.left, rect.top, rect.width, rect.height, rect.width, rect.height, composed, 95, false))
      << LastCaptureError();
  // The window gave its print request nothing: its picture is taken from the screen.
  EXPECT_NE(CaptureLog().find(" PWblank-blit "), std::string::npos) << CaptureLog();
  EXPECT_EQ(CaptureLog().find(" PW real="), std::string::npos) << CaptureLog();
  const Mark first = Marks()[0];
  const ScreenPoint c = MarkCentre(first);
  EXPECT_TRUE(Near(Decode(composed).View().Pixel(c.x - rect.left, c.y - rect.top), first.rgb)) << CaptureLog();
  DestroyWindow(blocker);
  (void)paint;
}

TEST_F(ScreenCapture, ModelPicturesMapBackToThePixelsTheyShow) {
  const struct {
    const char* name;
    std::vector<std::string> window;  // paint_window's arguments
    bool targetWindow;                // a window picture (else the whole screen)
    bool zoom;
    int64_t area;
    bool tiled;
  } cases[] = {
      {"whole screen", {"--at", "200", "150", "600", "400"}, false, false, 2073600, false},
      {"small window, enlarged", {"--at", "700", "300", "500", "350"}, true, false, 2073600, false},
      {"zoom on the window", {"--at", "200", "150", "600", "400"}, false, true, 2073600, false},
      {"wide window in tiles", {"--at", "60", "300", "1800", "300"}, true, false, 500000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPaint(c.window);
    std::string jpeg;
    CaptureJob job;
    job.stream = &jpeg;
    SetDefaultVisionLimits(job.vision);
    job.vision.area = c.area;
    job.request.noCursor = true;
    if (c.targetWindow) job.request.targetProgram = "paint_window.exe";
    if (c.zoom) job.request.zoom = MarkCentre(Marks()[4]);
    ASSERT_TRUE(RunCaptureJob(job, nullptr)) << job.error;
    EXPECT_EQ(job.made.tiled, c.tiled);
    EXPECT_EQ(job.made.window, c.targetWindow);
    EXPECT_EQ(job.made.zoomed, c.zoom);
    const TLLMVision& v = job.vision;
    const BgraFrame picture = Decode(jpeg);
    ASSERT_EQ(picture.width, v.canvasW);
    ASSERT_EQ(picture.height, v.canvasH);

    // Every mark the picture shows whole maps back onto its own centre,
    // within one picture pixel.
    const double tolerance = std::max(1.0, std::max(v.scaleX, v.scaleY)) + 0.5;
    const int bands = v.tiles > 1 ? v.tiles : 1;
    const int bandH = v.tiles > 1 ? v.tileH : picture.height;
    int mapped = 0;
    for (const Mark& m : Marks()) {
      for (int k = 0; k < bands; ++k) {
        SCOPED_TRACE(testing::Message() << "mark " << std::hex << m.rgb << std::dec << " band " << k);
        const Blob blob = FindColour(picture, m.rgb, {0, k * bandH, picture.width, bandH});
        if (blob.count < 4) continue;
        // A mark cut by a tile's edge is no whole mark.
        if (blob.left == 0 || blob.right == picture.width - 1 || blob.top == k * bandH ||
            blob.bottom == (k + 1) * bandH - 1) {
          continue;
        }
        ScreenPoint screen;
        ASSERT_TRUE(MapVisionToScreen(v, blob.cx * v.norm / v.canvasW, blob.cy * v.norm / v.canvasH, screen));
        const ScreenPoint expected = MarkCentre(m);
        EXPECT_NEAR(screen.x, expected.x, tolerance);
        EXPECT_NEAR(screen.y, expected.y, tolerance);
        ++mapped;
      }
    }
    EXPECT_GE(mapped, 5) << "every mark should be found at least once";
    paint_.reset();
  }
}

TEST_F(ScreenCapture, SettleWaitsEndEarlyOnlyWhenTheScreenChanged) {
  auto& paint = StartPaint({"--at", "300", "200", "500", "350"});
  DesktopSettleProbe probe("paint_window.exe", false, nullptr);
  EXPECT_EQ(probe.Region(), (ScreenRect{paint.shown().left, paint.shown().top, 500, 350}));
  using Clock = std::chrono::steady_clock;
  const auto elapsedMs = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };

  auto start = Clock::now();
  WaitScreenSettle(probe, 1500, 200, 120);
  const auto still = elapsedMs(start);
  EXPECT_GE(still, 1500 + 200);

  // The window changes its colour 300 ms into the wait and then holds still.
  PostMessageW(H(paint.shown().window), paint_window::kChangeLater, 300, 0);
  start = Clock::now();
  WaitScreenSettle(probe, 1500, 200, 120);
  const auto changing = elapsedMs(start);
  EXPECT_TRUE(paint.WaitLine("changed", 5000).has_value());
  EXPECT_LT(changing, still);

  // Nothing tells whether the window changed since the last picture, so the
  // wait after an action takes its full time.
  start = Clock::now();
  WaitAfterAction(probe, 600, 120);
  EXPECT_GE(elapsedMs(start), 600 + 150);
  start = Clock::now();
  WaitAfterAction(probe, 0, 120);
  EXPECT_LT(elapsedMs(start), 600);
}

TEST_F(ScreenCapture, JobsFromTheTaskThreadRunOnTheMainThread) {
  StartPaint({"--at", "200", "150", "600", "400"});
  const ScreenRect client = ClientRect();
  std::atomic<bool> done{false};
  std::string jpeg;
  CaptureJob job;
  job.mode = kCaptureRegion;
  job.stream = &jpeg;
  job.left = client.left;
  job.top = client.top;
  job.width = client.width;
  job.height = client.height;
  job.outputWidth = 300;
  job.outputHeight = 200;
  job.quality = 85;
  std::thread task([&] {
    RunCaptureJob(job, nullptr);
    done = true;
  });
  for (int i = 0; i < 3000 && !done; ++i) PumpMainThread(10);
  task.join();
  ASSERT_TRUE(job.success) << job.error;
  const BgraFrame picture = Decode(jpeg);
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 200);
}

TEST_F(ScreenCapture, CursorIsDrawnWhenAsked) {
  StartPaint({"--at", "200", "150", "600", "400"});
  const ScreenRect client = ClientRect();
  const ScreenPoint at{client.left + 150, client.top + 200};  // plain background
  SetCursorPos(at.x, at.y);
  // The desktop takes the move in its own time.
  ASSERT_TRUE(WaitFor([&] {
    const auto cursor = DesktopPictures().Cursor();
    return cursor && cursor->x == at.x && cursor->y == at.y;
  }));
  std::string without, with;
  ASSERT_TRUE(CaptureRegion(at.x - 20, at.y - 20, 60, 60, 60, 60, without, 95, true));
  SetCaptureSwitches({false, false, true});
  ASSERT_TRUE(CaptureRegion(at.x - 20, at.y - 20, 60, 60, 60, 60, with, 95, true));
  const BgraFrame plain = Decode(without), marked = Decode(with);

  // Just right of and below the hotspot the arrow covers the grey.
  EXPECT_TRUE(Near(plain.View().Pixel(23, 26), paint_window::kBackground));
  EXPECT_FALSE(Near(marked.View().Pixel(23, 26), paint_window::kBackground, 20));
}

TEST_F(ScreenCapture, DuplicationFailuresLeaveTheFallbacks) {
  if (DuplicationAvailable()) GTEST_SKIP() << "this desktop duplicates (" << DuplicationStatus() << ")";
  // Under Wine: DuplicateOutput is not implemented (or there is no device).
  EXPECT_NE(DuplicationError(), "");
  std::vector<uint8_t> buffer(64 * 64 * 4);
  EXPECT_FALSE(DuplicationGrab(0, 0, 64, 64, buffer.data(), 64 * 4));
  EXPECT_EQ(DuplicationRegionDirty(0, 0, 64, 64), -1);
  EXPECT_FALSE(DuplicationWaitChange(0, 0, 64, 64, 50));
  std::cout << "duplication: " << DuplicationError() << "\n";
}

}  // namespace
