// The capture half of the program's operation set: the task loop's capture
// jobs become the screen module's jobs, carrying what the session's screen
// state asks of the picture (the target program and its tracking, a zoom
// request, the grounder's picture without the cursor) and the settings (grid,
// cursor, this program's windows kept out); the settle waits look at the
// target of the last brain picture. Portable over TCapturePlatform: the
// Windows build passes the desktop, tests a screen held in memory.
//
// Threads: the operations run on the task thread; each attempt of a capture
// runs on the main thread through the synchronous hand-over, while the task
// thread waits (so the session's screen state is only touched by the task
// thread or while it waits).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent/agent_ops.h"
#include "app/app_ops.h"
#include "screen/capture_job.h"
#include "screen/settle_wait.h"

struct TCapturePlatform {
  // One attempt of a job on the main thread. `region` are the switches of a
  // raw rectangle (mode 3); `hideOwnWindows` is the "windowHide" setting.
  std::function<bool(CaptureJob& job, const RenderSwitches& region, bool hideOwnWindows)> attempt;
  // Forgets the changes the desktop duplication recorded (may be empty).
  std::function<void()> resetDirty;
  // The settle probe for the target program ("" = the whole screen);
  // `barePicture` takes a bare brain picture for the polling wait.
  std::function<std::unique_ptr<SettleProbe>(const std::string& target, bool targetNamedByFile,
                                             std::function<bool(std::string& jpeg)> barePicture)>
      settleProbe;
  // The pause between failed attempts; empty: the thread sleeps.
  std::function<void(int ms)> sleep;
};

// Sets the capture members of `ops`: RunCaptureJob, LastCaptureError,
// PictureSignature, DuplicationResetDirty, WaitScreenSettle and
// WaitAfterAction. Each brain picture also hands the settings that belong to
// the session over to it ("brainZoom", the grounder being the brain,
// "screenGrid"). `settings` may be null (the defaults).
void WireCaptureOps(TAgentOps& ops, std::shared_ptr<TAppOpsSettingsCell> settings, TCapturePlatform platform);
