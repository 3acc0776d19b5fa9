/*
 * Builds one agent session's capture operations: a screen or region capture job, its last error,
 * picture signatures and two waits for the screen to settle. WireCaptureOps gives all the closures
 * one shared state. Each model picture loads target tracking from the session and the lock flags
 * from that state, runs the platform capture with retries and writes both back. A successful brain
 * picture records its target and vision limits, which the settle waits later use to build a bare
 * capture probe without the session.
 */
#include "app/capture_ops.h"

#include <mutex>
#include <utility>

#include "agent/brain_session.h"
#include "agent/stop_waiting.h"
#include "screen/picture_signature.h"
#include "screen/target_tracking.h"

namespace {

// What the capture operations remember between calls. The lock flags of the
// target tracking have no place in the session's screen state yet, so they
// live here, one set per operation set (one session).
struct TCaptureState {
  // Guards every field below, which the capture job, the error lookup and the settle waits all
  // read or write.
  std::mutex mutex;
  std::string lastError;
  // The last brain picture's target and limits, for the settle waits (which
  // the loop calls without the session).
  std::string target;
  bool targetNamedByFile = false;
  TLLMVision brainVision;
  bool locked = false;
  bool lockAfterNextFollow = false;
};

TAppOpsSettings CurrentSettings(const std::shared_ptr<TAppOpsSettingsCell>& settings) {
  return settings ? settings->Get() : TAppOpsSettings();
}

// Combines the session's tracking fields and this state's lock flags into one TargetTracking for
// the capture. KeepTracking is its exact inverse and runs after the capture, so changes made
// during it are kept.
TargetTracking TrackingOf(const TScreenState& screen, const TCaptureState& state) {
  TargetTracking tracking;
  tracking.targetProgram = screen.targetProgram;
  tracking.taskProgram = screen.taskProgram;
  tracking.targetLost = screen.targetLost;
  tracking.inputHappened = screen.inputHappened;
  tracking.remembered = screen.lastForeground;
  tracking.locked = state.locked;
  tracking.lockAfterNextFollow = state.lockAfterNextFollow;
  return tracking;
}

void KeepTracking(const TargetTracking& tracking, TScreenState& screen, TCaptureState& state) {
  screen.targetProgram = tracking.targetProgram;
  screen.taskProgram = tracking.taskProgram;
  screen.targetLost = tracking.targetLost;
  screen.inputHappened = tracking.inputHappened;
  screen.lastForeground = tracking.remembered;
  state.locked = tracking.locked;
  state.lockAfterNextFollow = tracking.lockAfterNextFollow;
}

// The switches of a raw rectangle: a forced plain copy (the grounder's
// close-up) shows the screen as it is, without grid labels or cursor.
RenderSwitches RegionSwitches(const TCaptureJob& job, const TAppOpsSettings& settings) {
  RenderSwitches switches;
  switches.compose = false;
  switches.grid = !job.forcePlain && settings.screenGrid;
  switches.cursor = !job.forcePlain && settings.screenMark;
  return switches;
}

bool RunJob(const TCapturePlatform& platform, CaptureJob& job, const RenderSwitches& region, bool hide,
            int attempts) {
  CaptureRetry retry;
  retry.attempts = attempts;
  retry.sleep = platform.sleep;
  return RunCaptureJob(
      job, [&](CaptureJob& attempt) { return platform.attempt(attempt, region, hide); }, &StopWaitingFlag(),
      retry);
}

bool CaptureForTask(TCaptureJob& job, TCaptureState& state, const TAppOpsSettings& settings,
                    const TCapturePlatform& platform) {
  CaptureJob inner;
  inner.mode = job.mode;
  inner.stream = &job.jpeg;
  // Only model pictures touch a session; region captures leave this null, so they change no screen
  // state.
  TBrainSession* session = job.mode == kCaptureForModel ? job.session : nullptr;
  // A model picture taken with noCursor is not a brain picture: it neither applies the session
  // settings nor becomes the target of the settle waits.
  const bool brainPicture = job.mode == kCaptureForModel && !job.noCursor;
  TargetTracking tracking;
  if (job.mode == kCaptureForModel) {
    inner.vision = job.config.vision;
    inner.request.noCursor = job.noCursor;
    inner.request.screenGrid = settings.screenGrid;
    inner.request.screenMark = settings.screenMark;
    if (session) {
      TScreenState& screen = session->screen;
      if (brainPicture) {
        // The settings that live in the session take effect from this turn on.
        screen.brainZoom = settings.brainZoom;
        screen.grounderIsBrain = settings.grounderIsBrain;
        session->SetScreenGrid(settings.screenGrid);
        // The pending zoom is cleared only after a capture that reports it zoomed, so a failed
        // capture tries the same point again on the next turn.
        if (screen.zoomPending) inner.request.zoom = ScreenPoint{screen.zoomX, screen.zoomY};
      }
      {
        // Tracking is copied under the lock and then used while unlocked, so the capture itself
        // does not hold the mutex.
        std::lock_guard lock(state.mutex);
        tracking = TrackingOf(screen, state);
      }
      inner.tracking = &tracking;
      inner.targetNamedByFile = screen.targetIsExe;
    }
  } else {
    inner.left = job.left;
    inner.top = job.top;
    inner.width = job.width;
    inner.height = job.height;
    inner.outputWidth = job.outWidth;
    inner.outputHeight = job.outHeight;
    inner.quality = job.quality;
    inner.forcePlain = job.forcePlain;
  }

  // Region switches are passed for every job, and the default attempt count of CaptureRetry
  // applies here, unlike the single try of a settle probe.
  const bool ok = RunJob(platform, inner, RegionSwitches(job, settings), settings.windowHide, CaptureRetry().attempts);

  std::lock_guard lock(state.mutex);
  // An empty lastError means the last capture succeeded; each call overwrites it.
  state.lastError = ok ? std::string() : inner.error;
  if (session) {
    TScreenState& screen = session->screen;
    // Tracking is written back even after a failure, so changes the attempts made to it are kept.
    KeepTracking(tracking, screen, state);
    if (ok && inner.made.zoomed) {
      screen.zoomPending = false;
      screen.zoomX = screen.zoomY = -1;
    }
  }
  // The capture may adjust the vision limits; the caller's config receives them only on success.
  if (ok && job.mode == kCaptureForModel) job.config.vision = inner.vision;
  if (ok && brainPicture) {
    state.target = session ? session->screen.targetProgram : std::string();
    if (session) session->SetPictureTarget(state.target);
    state.targetNamedByFile = session && session->screen.targetIsExe;
    state.brainVision = inner.vision;
  }
  job.success = ok;
  return ok;
}

// The settle probe for the target of the last brain picture, whose bare
// pictures use the brain's limits.
std::unique_ptr<SettleProbe> ProbeForLastPicture(const std::shared_ptr<TCaptureState>& state,
                                                 const std::shared_ptr<TAppOpsSettingsCell>& settings,
                                                 const TCapturePlatform& platform) {
  // Without a platform settle probe, both settle waits return at once.
  if (!platform.settleProbe) return nullptr;
  std::string target;
  bool namedByFile = false;
  TLLMVision vision;
  {
    std::lock_guard lock(state->mutex);
    target = state->target;
    namedByFile = state->targetNamedByFile;
    vision = state->brainVision;
  }
  if (vision.area == 0 && vision.min == 0 && vision.norm == 0) SetDefaultVisionLimits(vision);
  const bool hide = CurrentSettings(settings).windowHide;
  // The lambda captures copies taken once under the lock, so the probe can run later without the
  // shared state. Each bare capture is a single attempt with default render switches.
  auto bare = [platform, target, namedByFile, vision, hide](std::string& jpeg) {
    CaptureJob job;
    job.mode = kCaptureForModel;
    job.stream = &jpeg;
    job.request.targetProgram = target;
    job.request.bare = true;
    job.targetNamedByFile = namedByFile;
    job.vision = vision;
    return RunJob(platform, job, RenderSwitches(), hide, 1);
  };
  return platform.settleProbe(target, namedByFile, std::move(bare));
}

}  // namespace

void WireCaptureOps(TAgentOps& ops, std::shared_ptr<TAppOpsSettingsCell> settings, TCapturePlatform platform) {
  auto state = std::make_shared<TCaptureState>();
  // Each closure holds the shared state and the settings cell, so the settings are read afresh on
  // every call.
  ops.RunCaptureJob = [state, settings, platform](TCaptureJob& job) {
    return CaptureForTask(job, *state, CurrentSettings(settings), platform);
  };
  ops.LastCaptureError = [state] {
    std::lock_guard lock(state->mutex);
    return state->lastError;
  };
  ops.PictureSignature = [](const std::string& jpeg) { return PictureSignature(jpeg); };
  if (platform.resetDirty) ops.DuplicationResetDirty = platform.resetDirty;
  ops.WaitScreenSettle = [state, settings, platform](int maxMs, int extraMs, int quietMs) {
    if (auto probe = ProbeForLastPicture(state, settings, platform)) WaitScreenSettle(*probe, maxMs, extraMs, quietMs);
  };
  ops.WaitAfterAction = [state, settings, platform](int maxMs, int quietMs) {
    if (auto probe = ProbeForLastPicture(state, settings, platform)) WaitAfterAction(*probe, maxMs, quietMs);
  };
}
