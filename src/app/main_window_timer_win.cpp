// The main window's 100 ms timer, in its order: skill files changed on disk,
// docking to the companion and moving out of the task's way, the microphone
// level and the end of speech, the page host after a file drag, and handing
// control back when the user takes the mouse.
#include <chrono>

#include "app/main_window.h"
#include "app/main_window_state.h"
#include "app/window_placement.h"
#include "app/window_texts.h"
#include "base/files.h"
#include "base/log.h"
#include "base/win_include.h"
#include "screen/desktop_windows.h"
#include "screen/input_primitives.h"
#include "screen/screen_capture.h"

namespace {

// The handle kept in State and the HWND are the same value, so this cast is the whole conversion.
HWND H(WindowHandle window) { return reinterpret_cast<HWND>(window); }

// Steady-clock milliseconds, so the skill watch and the takeover timing ignore changes to the wall
// clock; only the difference between two readings carries meaning.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The bounding box of every monitor. Its left and top are negative when a monitor sits left of or
// above the primary one, and the docking and out-of-the-way decisions keep the window inside it.
ScreenRect VirtualScreen() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// The outer rectangle includes the invisible resize borders. Positions are converted by comparing
// it with the visible rectangle from WindowFrameRect.
ScreenRect OuterRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A minimised window still reports IsWindowVisible, so it is excluded here explicitly.
bool Shown(HWND window) { return IsWindowVisible(window) && !IsIconic(window); }

}  // namespace

// This runs on each 100 ms tick. Docking comes before the other steps because it is the one that
// can post WM_CLOSE; once it has, the moving, hearing, settings, host and takeover steps are
// skipped.
void TfrmMain::OnTimer() {
  State& s = *s_;
  // OnDestroy sets destroyed before it frees the parts, so no step runs against freed state.
  if (s.destroyed) return;
  WatchSkills();
  DockToCompanion(false);
  if (s.destroyed || s.closePosted) return;  // the companion is gone
  MoveOutOfTheWay();
  // The microphone level (micLevel) and the end of reading aloud (speakDone).
  if (s.hearing) s.hearing->Tick();
  // This tick is counted rather than acted on each time: the settings console only refreshes on
  // every fifth call.
  SettingsTick();
  ShowHostWhenCursorLeaves();
  CheckMouseTakeover();
}

// This is called once from CreateParts. The watch is fed the current stamps and its answer is
// discarded, so they become the baseline; later ticks reload only on a real change.
void TfrmMain::LoadSkills() {
  State& s = *s_;
  if (!s.session || s.session->AgentFolder().empty()) return;
  // The signature first: an edit made while loading still counts as a change.
  (void)s.skills.Tick(SkillSignature(ListSkillStamps(JoinPath(s.session->AgentFolder(), "skill"))), SteadyMs(),
                      s.session->Busy());
  // A failure here is only logged. There is no note because the page may not be ready this early.
  const Status loaded = s.session->ReloadSkills();
  if (!loaded) LogWarning("The skill files were not loaded: " + loaded.error());
}

// Every tick hashes the stamps of the skill folder. s.skills.Tick is given the time and whether a
// task is busy, and it decides whether this signature calls for a reload now.
void TfrmMain::WatchSkills() {
  State& s = *s_;
  if (!s.session || s.session->AgentFolder().empty()) return;
  const uint64_t signature = SkillSignature(ListSkillStamps(JoinPath(s.session->AgentFolder(), "skill")));
  if (!s.skills.Tick(signature, SteadyMs(), s.session->Busy())) return;
  const Status reloaded = s.session->ReloadSkills();
  if (!reloaded) LogWarning("The changed skill files were not reloaded: " + reloaded.error());
  if (!s.page) return;
  // On failure the error text is appended to the failure note, so the user sees why.
  s.page->ShowNote(reloaded ? std::string(kSkillsReloadedNote)
                            : std::string(kSkillsReloadFailedNote) + reloaded.error());
}

// forced is true only from Show and false from the timer. The facts gathered here go to
// DecideDocking, and each action it returns maps to one Win32 step below.
void TfrmMain::DockToCompanion(bool forced) {
  State& s = *s_;
  const std::string& companion = s.setup.args.companion;
  if (companion.empty()) return;
  HWND window = H(s.window);
  WindowHandle target = FindWindowByProgram(companion);
  // The companion is looked up by program first. If no window matches, its largest window is used
  // instead.
  if (target == kNoWindow) target = LargestProgramWindow(companion);

  // Tasks work on the companion: its program is their target.
  if (target != kNoWindow && s.session) s.session->SetCompanionProgram(ProgramOfWindow(target));

  TDockFacts facts;
  facts.forced = forced;
  // The target counts as found only when a handle exists and CollectWindowSet succeeds. Popups are
  // included, so the region covers the companion's menus and dialogs.
  facts.targetFound =
      target != kNoWindow && CollectWindowSet(companion, /*includePopups=*/true, /*ownedOnly=*/false, /*keep=*/false,
                                              facts.targetRegion);
  facts.mainShown = Shown(window);
  const WindowHandle foreground = ForegroundWindowHandle();
  facts.foregroundIsTarget = foreground != kNoWindow && foreground == target;
  facts.foregroundIsMain = foreground == s.window;
  // Another window of the companion's program that is in front can serve as the anchor. It must
  // not be the target, not this window and not a menu ("#32768" is the Win32 menu class), and its
  // frame must be readable.
  if (facts.targetFound && facts.mainShown && foreground != kNoWindow && !facts.foregroundIsTarget &&
      !facts.foregroundIsMain && ProgramOfWindow(foreground) == ProgramKey(companion) &&
      WindowClassName(foreground) != "#32768") {
    if (const auto rect = WindowFrameRect(foreground)) {
      facts.foregroundIsOtherProgramWindow = true;
      facts.foregroundRect = *rect;
    }
  }
  // Without this window's visible frame no rectangle can be converted, so nothing is done.
  const auto ownVisible = WindowFrameRect(s.window);
  if (!ownVisible) return;
  const TDockDecision decision = DecideDocking(facts, *ownVisible, VirtualScreen());
  switch (decision.action) {
    case TDockAction::None:
      return;
    // quitting is set so that OnCloseQuery destroys the window instead of offering the tray.
    // closePosted makes OnTimer stop after this tick.
    case TDockAction::CompanionGone:
      LogInfo("The companion program " + companion + " is gone; closing");
      s.quitting = true;
      s.closePosted = true;
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    case TDockAction::TargetBehindMain:
      // Passing this window as the insert-after handle puts the target directly beneath it in the
      // z-order.
      SetWindowPos(H(target), window, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return;
    case TDockAction::DockBehindAnchor: {
      // The anchor is the companion window in front when the decision says so, and the target
      // otherwise. This window goes directly behind it.
      const HWND anchor = H(decision.anchorIsForeground ? foreground : target);
      SetWindowPos(window, anchor, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      // From the visible rectangle to the outer one (invisible borders).
      const ScreenRect outer = OuterRect(window);
      // Worked example: the visible frame is (100,50) 600x900 and the outer frame is (93,50)
      // 614x907. The borders are then 7 on the left, 0 on top, 14 in width and 7 in height, so a
      // decided rect of (200,0) 600x900 becomes (193,0) 614x907.
      const ScreenRect wanted{decision.rect.left - (ownVisible->left - outer.left),
                              decision.rect.top - (ownVisible->top - outer.top),
                              decision.rect.width + (outer.width - ownVisible->width),
                              decision.rect.height + (outer.height - ownVisible->height)};
      // The window is moved only when it differs from the wanted rect, so a steady dock causes no
      // resize every 100 ms.
      if (!(wanted == outer)) {
        SetWindowPos(window, nullptr, wanted.left, wanted.top, wanted.width, wanted.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return;
    }
  }
}

void TfrmMain::MoveOutOfTheWay() {
  State& s = *s_;
  HWND window = H(s.window);
  // This applies only while a task runs and the window is shown and not minimised.
  if (!s.session || !s.session->Busy() || !Shown(window)) return;
  // The task thread owns screen.targetProgram; the session keeps a copy of
  // the last picture's target for this thread.
  const std::string target = s.session->PictureTarget();
  if (target.empty()) return;
  const WindowHandle foreground = ForegroundWindowHandle();
  // There is no reaction when nothing is in front, when this window or the desktop is in front, or
  // when the window in front belongs to a program other than the task's target.
  if (foreground == kNoWindow || foreground == s.window || foreground == DesktopWindow()) return;
  if (ProgramOfWindow(foreground) != target) return;
  const auto own = WindowFrameRect(s.window);
  const auto other = WindowFrameRect(foreground);
  // The window moves only if both frames are known and they overlap.
  if (!own || !other || !RectsOverlap(*own, *other)) return;
  const ScreenPoint place = OutOfTheWayPosition(*own, *other, VirtualScreen());
  const ScreenRect outer = OuterRect(window);
  // The position is computed for the visible frame and shifted by the border offset, as in
  // docking. SWP_NOSIZE keeps the current size.
  SetWindowPos(window, nullptr, place.x - (own->left - outer.left), place.y - (own->top - outer.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Each tick in which the cursor is outside this window's outer rectangle makes the page host
// visible again. OnFilesDropped does the same after a drop.
void TfrmMain::ShowHostWhenCursorLeaves() {
  State& s = *s_;
  if (!s.pageHost.host) return;
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  RECT bounds{};
  GetWindowRect(H(s.window), &bounds);
  if (!PtInRect(&bounds, cursor)) s.pageHost.host->SetVisible(true);
}

void TfrmMain::CheckMouseTakeover() {
  State& s = *s_;
  if (!s.session || !s.settings) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  TTakeoverTick tick;
  // The takeover is considered only while a task is running, not stopped, not paused, and the
  // "mouseTakeover" setting is on. The takeover watch compares the cursor with the time of the
  // agent's last own mouse move.
  tick.applies = s.session->Busy() && !s.session->Stopped() && !s.session->Paused() &&
                 s.settings->Document()["mouseTakeover"].AsBool();
  tick.cursor = {cursor.x, cursor.y};
  tick.nowMs = SteadyMs();
  tick.lastAgentMoveMs = LastAgentMouseMoveMs();
  if (!s.takeover.Tick(tick)) return;
  // The message goes first: a stopping session drops error lines.
  s.session->Report("error", kMouseTakeoverText);
  s.session->Stop();
}
