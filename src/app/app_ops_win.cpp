#include "app/app_ops.h"

#include <utility>

#include "agent/acting_ops.h"
#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "app/capture_ops.h"
#include "app/version.h"
#include "base/stay_awake.h"
#include "base/win_include.h"
#include "screen/desktop_duplication.h"
#include "screen/desktop_windows.h"
#include "screen/screen_capture.h"

namespace {

TCapturePlatform DesktopCapture() {
  TCapturePlatform platform;
  platform.attempt = [](CaptureJob& job, const RenderSwitches& region, bool hideOwnWindows) {
    SetHideOwnWindows(hideOwnWindows);
    // A raw rectangle takes the module's switches; a model picture sets its own.
    if (job.mode == kCaptureRegion) SetCaptureSwitches({region.compose, region.grid, region.cursor});
    return PerformCaptureJob(job);
  };
  platform.resetDirty = [] { DuplicationResetDirty(); };
  platform.settleProbe = [](const std::string& target, bool targetNamedByFile,
                            std::function<bool(std::string&)> barePicture) -> std::unique_ptr<SettleProbe> {
    return std::make_unique<DesktopSettleProbe>(target, targetNamedByFile, &StopWaitingFlag(), std::move(barePicture));
  };
  return platform;
}

// The window facts the screen notes and the intent step read.
void WireWindowFacts(TAgentOps& ops) {
  ops.ProgramWindowTitle = [](TBrainSession& s) {
    return s.screen.targetProgram.empty() ? std::string() : ::ProgramWindowTitle(s.screen.targetProgram);
  };
  ops.OwnWindowLine = [](TBrainSession&) { return ::OwnWindowLine(); };
  ops.DescribeForeground = [](TBrainSession&) { return ::DescribeForeground(); };
  ops.MenuOpen = [](TBrainSession&) { return ::MenuOpen(); };
  ops.DialogInFront = [](TBrainSession&) { return ::DialogInFront(); };
  ops.OpenWindowsText = [](TBrainSession&) { return WindowListText(OwnProcessId()); };
  ops.UserSwitchedAway = [](TBrainSession& s) { return ::UserSwitchedAway(s.screen.targetProgram); };
  ops.RestoreDemotedWindows = [](TBrainSession&) { ::RestoreDemotedWindows(); };
}

}  // namespace

TLanguageFacts AppLanguageFacts() {
  TLanguageFacts facts;
  facts.appTitle = kAppTitle;
  facts.appSecondName = kAppSecondName;
  return facts;
}

TAgentOps BuildAppOps(const TAppOpsOptions& options) {
  TAgentOps ops;
  WireCaptureOps(ops, options.settings, DesktopCapture());
  std::shared_ptr<TActingDesk> desk = options.desk;
  if (!desk) desk = NewWindowsActingDesk();
  std::shared_ptr<TAppOpsSettingsCell> settings = options.settings;
  WireActingOps(ops, std::move(desk), [settings] { return SearchEnginesAt(settings ? settings->Get().searchURL : ""); });
  WireWindowFacts(ops);
  std::shared_ptr<TSessionLanguage> language = options.language;
  if (!language) language = std::make_shared<TSessionLanguage>(AppLanguageFacts());
  WireLanguageOps(ops, std::move(language));
  // A drawn path keeps off the caption band (caption + frame + padded border).
  ops.CaptionBand = [] {
    return GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  };
  // The execution state belongs to the calling thread: the task thread asks
  // at its start and gives it back at its end.
  ops.StayAwake = SetStayAwake;
  return ops;
}
