#include "agent/knowledge_ops.h"

#include "agent/brain_session.h"
#include "agent/side_questions.h"
#include "agent/turn_context.h"
#include "base/log.h"
#include "base/text.h"

namespace {

constexpr int kAnswerLifetime = 4;
constexpr int kNoAnswerLifetime = 3;

// The question of "skill" and "memory": the first non-empty of text, value, target.
std::string QuestionOf(const TActionFields& action) {
  for (const std::string* field : {&action.text, &action.value, &action.target}) {
    if (!Trim(*field).empty()) return *field;
  }
  return {};
}

void ReportMemoryFailure(TBrainSession& session, const Status& status) {
  if (status.ok()) return;
  LogWarning("task memory: " + status.error());
  session.Report("message", "The task memory could not be written: " + status.error());
}

}  // namespace

void AttachTaskKnowledge(TBrainSession& session, TTaskKnowledge& knowledge) {
  knowledge.SetSkills(&session.Skills());
  TBrainSession* owner = &session;
  knowledge.SetReporter([owner](const std::string& kind, const std::string& text) { owner->Report(kind, text); });
}

void WireTaskKnowledge(TAgentOps& ops, std::shared_ptr<TTaskKnowledge> knowledge) {
  ops.RetrievalPresent = [knowledge] { return knowledge->HasIndex(); };
  ops.Search = [knowledge](const std::string& space, const std::string& query, int k) {
    std::vector<TKnowledgeHit> hits;
    for (const TRagHit& hit : knowledge->Search(space, query, k)) hits.push_back({hit.text, hit.score});
    return hits;
  };
  ops.RefreshSkillIndex = [knowledge](TBrainSession& session) {
    AttachTaskKnowledge(session, *knowledge);
    knowledge->IndexKnowledge({"Task_"});
  };
  ops.FindApps = [knowledge](const std::string& title, const std::string& program) {
    return knowledge->FindApps(title, program, TitleHead(title));
  };
  ops.RulesFor = [knowledge](const std::string& app) { return knowledge->RulesFor(app); };
  ops.Knowledge = [knowledge](const std::string& app, const std::string& query) {
    const TTaskKnowledge::TFound found = knowledge->Knowledge(app, query);
    return TKnowledgeText{found.text, found.bestScore};
  };
  ops.ChooseSkillForGoal = [knowledge](TBrainSession& session, const std::string& query) {
    AttachTaskKnowledge(session, *knowledge);
    const TTaskKnowledge::TSkillCandidates candidates = knowledge->SkillCandidates(query);
    if (candidates.names.empty()) return std::string();
    const TSideAnswer answer = ChooseSkill(session.side, candidates.list, query);
    if (!answer.error.empty()) return candidates.fallback;
    return TTaskKnowledge::PickSkill(candidates, answer.answer);
  };
  ops.RememberTask = [knowledge](TBrainSession& session, const TTaskMemory& memory) {
    AttachTaskKnowledge(session, *knowledge);
    const std::string steps = !Trim(memory.summary).empty() ? memory.summary : memory.taskLog;
    ReportMemoryFailure(session, knowledge->RememberTask(memory.app, memory.goal, steps, memory.result, false,
                                                         session.Clock().LocalNow(), session.task.readOutsideText));
  };
  ops.handlers["skill"] = [knowledge](TBrainSession& session, const TActionFields& action) {
    AttachTaskKnowledge(session, *knowledge);
    const std::string question = QuestionOf(action);
    const std::string app = session.task.currentApp.empty() ? std::string("System") : session.task.currentApp;
    const std::string answer = knowledge->SkillAnswer(question, app);
    if (!answer.empty()) {
      session.AddData("Answer to \"" + question + "\" from the skills (use it if it fits):\r\n" + answer,
                      kAnswerLifetime);
    } else {
      session.AddData("No skill covers \"" + question +
                          "\". Decide from what is on screen, or use \"chat\" to ask the user.",
                      kNoAnswerLifetime);
    }
  };
  ops.handlers["memory"] = [knowledge](TBrainSession& session, const TActionFields& action) {
    AttachTaskKnowledge(session, *knowledge);
    const std::string question = QuestionOf(action);
    const std::string found = knowledge->RecallMemory(question);
    if (!found.empty()) {
      session.AddData(found, kAnswerLifetime);
    } else {
      session.AddData("No covers \"" + question + "\".", kNoAnswerLifetime);
    }
  };
}

bool SaveRecipe(TBrainSession& session, TTaskKnowledge& knowledge) {
  TTaskRecipe& recipe = session.recipe;
  if (session.Busy() || !recipe.offerable || Trim(recipe.goal).empty() || recipe.lessons.empty()) return false;
  AttachTaskKnowledge(session, knowledge);
  const CivilTime now = session.Clock().LocalNow();
  bool saved = true;
  for (const TLesson& lesson : recipe.lessons) {
    const std::string app = !Trim(lesson.app).empty() ? lesson.app : recipe.app;
    const Status written = knowledge.RememberTask(app, recipe.goal, lesson.text, recipe.result, true, now,
                                                  recipe.outsideText);
    ReportMemoryFailure(session, written);
    saved = saved && written.ok();
  }
  recipe.offerable = false;
  return saved;
}
