#include "agent/grounder.h"

#include <algorithm>
#include <cmath>

#include "agent/brain_session.h"
#include "agent/chat_client.h"
#include "agent/chat_message.h"
#include "base/base64.h"
#include "base/text.h"
#include "screen/input_primitives.h"
#include "screen/letterbox.h"
#include "tools/text_path.h"

namespace {

// A refinement this close to the first point is taken without the screen tests.
constexpr int kCloseEnough = 40;
// How long the pointer rests before the cursor's shape is read.
constexpr int kCursorProbeMs = 35;

// UI-TARS models answer in their own fixed format and ignore format instructions.
bool AnswersInOwnFormat(const TLLMConfig& config) { return AsciiLower(config.model).find("tars") != std::string::npos; }

bool SameModel(const TLLMConfig& a, const TLLMConfig& b) { return a.provider == b.provider && a.model == b.model; }

}  // namespace

bool GroundRequest(const TLLMConfig& grounder, const TTextMap& prompts, const std::string& pictureBase64,
                   const std::string& target, int width, int height, TGroundAnswer& answer) {
  answer = TGroundAnswer();
  const std::string w = std::to_string(NormRange(grounder.vision, width));
  const std::string h = std::to_string(NormRange(grounder.vision, height));
  std::string system = prompts.GetText("Grounder", "", {"Target", "Width", "Height"}, {target, w, h});
  if (!AnswersInOwnFormat(grounder)) {
    system += "\r\n" + prompts.GetText("Grounder", "Point", {"Width", "Height"}, {w, h});
    if (w != h) system += "\r\n" + prompts.GetText("Grounder", "Stretched");
  }
  Json messages = Json::MakeArray();
  messages.Push(BuildMessage("system", system));
  messages.Push(BuildMessage("user", target, pictureBase64, true));
  const TChatReply reply = ChatCompleteReply(grounder, messages);
  // A failed call or an error status is no answer, whatever numbers its text holds.
  if (reply.transportError || reply.notResponding || reply.aborted || reply.status >= 400) {
    answer.note = "grounder call failed: " + TruncateUtf8(Trim(reply.text), 300, "");
    return false;
  }
  return GroundParse(reply.text, answer);
}

bool LocateTarget(TBrainSession& session, TActingDesk& desk, int x, int y, const std::string& target,
                  ScreenPoint& point) {
  point = {-1, -1};
  const bool hasTarget = !Trim(target).empty();
  const TLLMVision& brain = session.brain.vision;
  // Screen pixels given to a model that answers in 0..norm: the description decides.
  if (hasTarget && OffRange(brain, x, y)) x = y = -1;
  const TLLMVision* geometry = &brain;
  if (hasTarget && (x < 0 || y < 0 || !SameModel(session.grounder, session.brain))) {
    const TLLMVision& grounder = session.grounder.vision;
    TGroundAnswer answer;
    const bool found = GroundRequest(session.grounder, session.Prompts(), session.screen.grounderPicture, target,
                                     grounder.canvasW, grounder.canvasH, answer);
    if (!answer.note.empty()) session.screen.lastGrounderNote = answer.note;
    if (!found || answer.abstained) return false;
    if (OffRange(grounder, answer.x, answer.y)) {
      session.screen.lastGrounderNote =
          "off range: (" + std::to_string(answer.x) + "," + std::to_string(answer.y) + ")";
      return false;
    }
    x = answer.x;
    y = answer.y;
    geometry = &grounder;
  }
  // A pointer action needs a point: without a target nothing else can give one.
  if (x < 0 || y < 0) return false;
  int viewW = 0;
  int viewH = 0;
  if (geometry->tiles > 0) {
    viewW = geometry->contentW;
    viewH = geometry->contentH;
  } else {
    viewW = RoundToInt(geometry->contentW * geometry->scaleX);
    viewH = RoundToInt(geometry->contentH * geometry->scaleY);
  }
  if (viewW <= 0 || viewH <= 0) return false;
  ScreenPoint mapped;
  if (!MapVisionToScreen(*geometry, x, y, mapped, desk.WindowFrameInset())) return false;
  point = mapped;
  if (hasTarget && session.screen.brainZoom) {
    ScreenPoint refined;
    if (RefineByZoom(session, desk, mapped.x, mapped.y, geometry->originX, geometry->originY, viewW, viewH, target,
                     refined)) {
      point = refined;
    }
  }
  return point.x >= 0 && point.y >= 0;
}

bool RefineByZoom(TBrainSession& session, TActingDesk& desk, int screenX, int screenY, int viewLeft, int viewTop,
                  int viewWidth, int viewHeight, const std::string& target, ScreenPoint& refined) {
  if (viewWidth <= 0 || viewHeight <= 0) return false;
  const TLLMVision& g = session.grounder.vision;
  const TLLMVision& b = session.brain.vision;
  const int threshold = UpscaleThreshold(g);
  const int boxW = std::min(threshold, viewWidth);
  const int boxH = std::min(threshold, viewHeight);
  if (boxW <= 0 || boxH <= 0) return false;
  // The box is centred on the point and kept inside the view.
  const int boxLeft = std::clamp(screenX - boxW / 2, viewLeft, viewLeft + viewWidth - boxW);
  const int boxTop = std::clamp(screenY - boxH / 2, viewTop, viewTop + viewHeight - boxH);
  const int canvas = NormBox(g);
  const int padX = (canvas - boxW) / 2;
  const int padY = (canvas - boxH) / 2;

  // One picture pixel per screen pixel, letterboxed onto the grounder's square.
  const TAgentOps& ops = session.Ops();
  if (!ops.RunCaptureJob) return false;
  TCaptureJob job;
  job.mode = 3;
  job.left = boxLeft;
  job.top = boxTop;
  job.width = boxW;
  job.height = boxH;
  job.outWidth = boxW;
  job.outHeight = boxH;
  job.quality = canvas == boxW && canvas == boxH ? 80 : 100;
  job.forcePlain = true;
  job.config = session.grounder;
  if (!ops.RunCaptureJob(job) || job.jpeg.empty()) return false;
  if (canvas > boxW || canvas > boxH) {
    if (!LetterboxPicture(job.jpeg, canvas, canvas, padX, padY).ok()) return false;
  }
  const std::string key = VisualKey(target);
  TGroundAnswer answer;
  const bool found = GroundRequest(session.grounder, session.Prompts(), Base64Encode(job.jpeg),
                                   key.empty() ? target : key, canvas, canvas, answer);
  if (!answer.note.empty()) session.screen.lastGrounderNote = answer.note;
  const int range = NormRange(g, canvas);
  if (!found || answer.x > range || answer.y > range) return false;
  // An answer in the letterbox padding points at pixels the grounder never
  // saw (and near the top or left edge of the screen, at negative ones): it is
  // kept to the close-up that was shown.
  const ScreenPoint r{std::clamp(boxLeft + RoundToInt(ToCanvas(g, answer.x, canvas) - padX), boxLeft,
                                 boxLeft + boxW - 1),
                      std::clamp(boxTop + RoundToInt(ToCanvas(g, answer.y, canvas) - padY), boxTop,
                                 boxTop + boxH - 1)};

  const int d = RoundToInt(std::hypot(double(r.x) - screenX, double(r.y) - screenY));
  bool noInk = false;
  bool shapesDisagree = false;
  if (d > kCloseEnough && !Trim(target).empty()) {
    noInk = !desk.GlyphNear(screenX, screenY) && !desk.GlyphNear(r.x, r.y);
    const uintptr_t atP = CursorShapeAt(desk, screenX, screenY, kCursorProbeMs);
    const uintptr_t atR = CursorShapeAt(desk, r.x, r.y, kCursorProbeMs);
    // The pointer turning from an arrow into the text cursor: R is a text field.
    const bool arrowToText = atP != 0 && atP == desk.StandardCursor(false) && atR == desk.StandardCursor(true);
    if (arrowToText) noInk = false;
    shapesDisagree = atP != 0 && atR != 0 && atP != atR && !arrowToText;
  }
  int allowed = 0;
  if (session.screen.grounderIsBrain) {
    double scale = desk.MonitorScale(screenX, screenY);
    if (!(scale > 0)) scale = 1;
    const double k = std::max(1.0, std::max(b.scaleX, b.scaleY) / scale);
    allowed = RoundToInt(k * b.settle);
  } else {
    allowed = threshold / 2;
  }
  if (shapesDisagree || noInk || d > allowed) return false;
  refined = r;
  return true;
}
