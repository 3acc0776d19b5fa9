#include "agent/turn_context.h"

#include <algorithm>

#include "agent/action_names.h"
#include "agent/brain_session.h"
#include "agent/history_view.h"
#include "base/text.h"

namespace {

constexpr double kZoomedScale = 1.3;
constexpr const char* kStillUnchanged = " — and the screen did NOT change after it";

std::string AnswerRange(int32_t norm, int32_t canvas) {
  if (norm != 0) return std::to_string(norm);
  return std::to_string(canvas > 0 ? canvas : 1000);
}

// The screen notes, each entry followed by a blank line.
class TNotes {
 public:
  explicit TNotes(const TTextMap& prompts) : prompts_(prompts) {}
  void Add(const char* subject, const TStringArray& names = {}, const TStringArray& values = {}) {
    const std::string text = prompts_.GetText("Brain", subject, names, values);
    if (!text.empty()) text_ += text + "\r\n\r\n";
  }
  std::string& Text() { return text_; }

 private:
  const TTextMap& prompts_;
  std::string text_;
};

}  // namespace

std::string SystemPrompt(TBrainSession& session) {
  std::string language = session.UserLanguage();
  if (Trim(language).empty()) language = "English";
  const TLLMVision& vision = session.brain.vision;
  return session.Prompts().GetText("Brain", "", {"Identity", "Language", "Width", "Height"},
                                   {session.Identity(), language, AnswerRange(vision.norm, vision.canvasW),
                                    AnswerRange(vision.norm, vision.canvasH)});
}

std::string ScreenNotes(TBrainSession& session) {
  const TAgentOps& ops = session.Ops();
  TTaskState& task = session.task;
  TGuardState& guards = task.guards;
  const TLLMVision& vision = session.brain.vision;
  const bool hasTarget = !session.screen.targetProgram.empty();
  const std::string& last = guards.prevTabled;  // the last dispatched action of the previous turn
  const bool lastOnScreen = !last.empty() && NameHasTrait(last, kScreenAction);

  TNotes notes(session.Prompts());
  const std::string own = ops.OwnWindowLine ? ops.OwnWindowLine(session) : std::string();
  if (hasTarget) {
    const std::string title = ops.ProgramWindowTitle ? Trim(ops.ProgramWindowTitle(session)) : std::string();
    if (!title.empty()) notes.Add("Window Title", {"TITLE", "Windows"}, {title, own});
  } else if (ops.DescribeForeground) {
    notes.Add("No Active Window", {"TITLE", "Windows"}, {ops.DescribeForeground(session), own});
  }
  if (vision.tiles >= 2) notes.Add("Tiled", {"N"}, {std::to_string(vision.tiles)});
  if (vision.scaleX >= kZoomedScale || vision.scaleY >= kZoomedScale) notes.Add("Zoom");
  if (session.ScreenGrid()) notes.Add("Grid");
  if (hasTarget && !task.skillAsked && ops.RetrievalPresent && ops.RetrievalPresent()) notes.Add("Skill Hint");
  if (guards.noAction >= 2) notes.Add("No Action");
  if ((guards.unchanged == 1 || guards.unchanged == 2) && lastOnScreen) notes.Add("Not Changed");
  const bool menuOpen = ops.MenuOpen && ops.MenuOpen(session);
  if (menuOpen) {
    notes.Add("Menu Open");
  } else if (task.context.menuWasOpen && lastOnScreen) {
    notes.Add("Menu Closed");
  } else if (last == "mouse_move" || last == "mousemove" || last == "mouse_scroll" || last == "scroll") {
    notes.Add("Menu Not Open");
  }
  task.context.menuWasOpen = menuOpen;
  if (ops.DialogInFront && ops.DialogInFront(session)) notes.Add("Dialog Open");
  if (guards.unchanged >= 3 && guards.unchanged <= 5) {
    notes.Add("Screen Unchanged", {"N"}, {std::to_string(guards.unchanged)});
  } else if (guards.unchanged >= 6) {
    notes.Add("Screen Unchanged More", {"N"}, {std::to_string(guards.unchanged)});
  }
  if (guards.noProgressNote) {
    notes.Add("No Progress");
    guards.noProgressNote = false;
  }
  std::string text = std::move(notes.Text());
  if (!text.empty()) text = kScreenNotesHeading + text;

  // What happened when the brain last acted.
  const std::string pending = session.TakePendingNote();
  std::string lastAction = LastActionText(session.History());
  if (!pending.empty() || !lastAction.empty()) {
    if (!text.empty()) text += "\r\n";
    text += std::string(kActionNotesHeading) + "\r\n";
    if (!pending.empty()) text += pending + "\r\n";
    if (!lastAction.empty()) {
      if (guards.unchanged > 0) lastAction += kStillUnchanged;
      const std::string line = session.Prompts().GetText("Brain", "Last Action", {"ACTION"}, {lastAction});
      if (!line.empty()) text += line + "\r\n";
    }
  }
  return text;
}

std::string KnowledgeSection(TBrainSession& session) {
  const TAgentOps& ops = session.Ops();
  TTaskState& task = session.task;
  const std::string query = !task.knowledgeQuery.empty() ? task.knowledgeQuery : task.goal;
  if (query != task.lastKnowledgeQuery) {
    task.lastKnowledgeQuery = query;
    std::string knowledge;
    double best = 0;
    if (ops.Knowledge && !Trim(query).empty()) {
      std::vector<std::string> spaces = {"System"};
      if (!task.currentApp.empty()) spaces.push_back(task.currentApp);
      for (const std::string& space : spaces) {
        const TKnowledgeText found = ops.Knowledge(space, query);
        best = std::max(best, found.bestScore);
        if (Trim(found.text).empty()) continue;
        if (!knowledge.empty()) knowledge += "\r\n\r\n";
        knowledge += found.text;
      }
    }
    task.context.knowledgeText = knowledge;
    task.knowledgeBestScore = best;
  }
  std::string section = task.appRules;
  if (!task.context.knowledgeText.empty()) {
    if (!section.empty()) section += "\r\n\r\n";
    section += task.context.knowledgeText;
  }
  return Trim(section).empty() ? std::string() : kKnowledgeHeading + section;
}

TBrainContext BuildTurnContext(TBrainSession& session) {
  TTaskState& task = session.task;
  TBrainContext context;
  context.systemPrompt = SystemPrompt(session);
  UpdateApplication(session);
  context.screenNotes = ScreenNotes(session);
  context.knowledge = KnowledgeSection(session);
  context.data = DataSection(session.History());
  context.soFar = SoFarSection(session.History());
  if (!task.goal.empty() && session.multiStep) context.goalLine = kMultiStepGoalLine;
  context.intent = task.goal;
  task.goalChanged = false;
  return context;
}
