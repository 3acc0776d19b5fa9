#include "agent/brain_session.h"

#include <utility>

#include "agent/agent_thread.h"
#include "agent/chat_client.h"
#include "agent/loop_texts.h"
#include "agent/stop_waiting.h"
#include "base/files.h"
#include "base/log.h"
#include "base/main_thread.h"
#include "base/text.h"
#include "knowledge/skill_folder.h"
#include "tools/command_runner.h"
#include "tools/text_path.h"

namespace {

constexpr size_t kUserNotesLimit = 1200;
constexpr int kDestroyWaitMs = 5000;

}  // namespace

TBrainSession::TBrainSession(std::string agentFolder, TAgentOps ops, TSessionHooks hooks,
                             std::shared_ptr<TSessionClock> clock)
    : agentFolder_(std::move(agentFolder)),
      ops_(WithStandardSteps(std::move(ops))),
      hooks_(std::move(hooks)),
      clock_(clock ? std::move(clock) : SystemSessionClock()) {
  const std::string system = JoinPath(agentFolder_, "System");
  if (Status loaded = prompts_.LoadFromFile(system); !loaded) {
    LogWarning("The prompt texts could not be loaded: " + loaded.error());
  }
  const std::string errors = JoinPath(agentFolder_, "Errors");
  if (Status loaded = failureTexts_.LoadFromFile(errors); !loaded) {
    LogWarning("The texts of failures could not be loaded: " + loaded.error());
  }
}

TBrainSession::~TBrainSession() {
  Stop();
  // The task's last calls are hand-overs to this (main) thread: keep running
  // them while waiting, or the task could never end.
  const bool onMain = IsOnMainThread();
  const int64_t started = SystemSessionClock()->NowMs();
  bool warned = false;
  const auto ended = [&] {
    if (thread_ && !thread_->Finished()) return false;
    for (const auto& old : retired_) {
      if (!old->Finished()) return false;
    }
    return true;
  };
  while (!ended()) {
    if (onMain) {
      PumpMainThread(10);
    } else {
      SystemSessionClock()->SleepMs(10);
    }
    if (!warned && busy_ && SystemSessionClock()->NowMs() - started > kDestroyWaitMs) {
      // Freeing the session under a running thread would crash it; wait on.
      LogWarning("The task did not end within 5 s of the stop; still waiting for it");
      warned = true;
    }
  }
  ReapThreads(true);
  if (thread_) thread_->Join();
}

void TBrainSession::SetCommandPath(const std::string& pathSetting) {
  nextCommandEnvironment_ = PathEnvironment(pathSetting);
}

void TBrainSession::Start(const std::string& taskText) {
  if (busy_) {
    Report("error", kBusyText);
    return;
  }
  stopped_ = false;
  StopWaitingFlag() = false;
  busy_ = true;
  // Idle until here, so the task's own state may still be set from this thread.
  commandEnvironment = nextCommandEnvironment_;
  if (!companionProgram_.empty()) {
    screen.taskProgram = companionProgram_;
    screen.targetProgram = companionProgram_;
  }
  // The first picture follows the foreground window.
  screen.inputHappened = true;
  SetPictureTarget(screen.targetProgram);
  if (ops_.UsageStage) ops_.UsageStage("task");
  ReapThreads(false);
  if (thread_) retired_.push_back(std::move(thread_));
  thread_ = std::make_unique<TAgentThread>(*this, taskText);
  if (Status started = thread_->Start(); !started) {
    thread_.reset();
    busy_ = false;
    LogError("The task could not start: " + started.error());
    Report("error", "The task could not start: " + started.error());
  }
}

void TBrainSession::AddUserMessage(const std::string& text) {
  if (Trim(text).empty()) return;
  {
    std::lock_guard lock(inboxLock_);
    inbox_.push_back(text);
  }
  Report("user", text);
}

std::vector<std::string> TBrainSession::TakeInbox() {
  std::lock_guard lock(inboxLock_);
  std::vector<std::string> taken;
  taken.swap(inbox_);
  return taken;
}

void TBrainSession::Stop() {
  stopped_ = true;
  StopWaitingFlag() = true;
  chatCalls_.Abort();
}

void TBrainSession::SetPaused(bool on) { paused_ = on; }

void TBrainSession::ApplySettings(const TLLMConfig& brainConfig, const TLLMConfig& grounderConfig) {
  stepLimit_ = kStepLimit;
  if (!busy_) {
    brain = brainConfig;
    side = SideQuestionConfig(brainConfig);
    grounder = grounderConfig;
    return;
  }
  std::lock_guard lock(stateLock_);
  pendingBrain_ = brainConfig;
  pendingGrounder_ = grounderConfig;
  settingsPending_ = true;
  reasoningPending_ = false;  // the new settings carry their own
}

void TBrainSession::SetReasoning(const std::string& value) {
  if (!busy_) {
    brain.reasoning = value;
    return;
  }
  std::lock_guard lock(stateLock_);
  if (settingsPending_) {
    pendingBrain_.reasoning = value;
    return;
  }
  pendingReasoning_ = value;
  reasoningPending_ = true;
}

std::string TBrainSession::Reasoning() const {
  std::lock_guard lock(stateLock_);
  if (reasoningPending_) return pendingReasoning_;
  if (settingsPending_) return pendingBrain_.reasoning;
  return brain.reasoning;
}

void TBrainSession::TakePendingSettings() {
  std::lock_guard lock(stateLock_);
  if (reasoningPending_) {
    // The side-question copy keeps its reasoning off.
    reasoningPending_ = false;
    brain.reasoning = pendingReasoning_;
  }
  if (!settingsPending_) return;
  settingsPending_ = false;
  // The geometry of the last pictures stays until the next capture replaces it.
  const TLLMVision brainVision = brain.vision;
  const TLLMVision grounderVision = grounder.vision;
  brain = pendingBrain_;
  side = SideQuestionConfig(pendingBrain_);
  grounder = pendingGrounder_;
  auto keepGeometry = [](TLLMVision& into, const TLLMVision& from) {
    const TLLMVision limits = into;
    into = from;
    into.min = limits.min;
    into.norm = limits.norm;
    into.area = limits.area;
    into.aspect = limits.aspect;
    into.settle = limits.settle;
  };
  keepGeometry(brain.vision, brainVision);
  keepGeometry(grounder.vision, grounderVision);
}

void TBrainSession::SetUserName(const std::string& name) {
  std::lock_guard lock(stateLock_);
  userName_ = name;
}

std::string TBrainSession::PictureTarget() const {
  std::lock_guard lock(stateLock_);
  return pictureTarget_;
}

void TBrainSession::SetPictureTarget(const std::string& program) {
  std::lock_guard lock(stateLock_);
  pictureTarget_ = program;
}

Status TBrainSession::ReloadSkills() {
  if (busy_) return MakeError("reloading the skills: a task is running");
  // Loaded aside first: a file that cannot be read (locked by an editor, say)
  // must not leave the agent without the skills it had.
  TTextMap fresh;
  if (Status loaded = LoadSkillFolder(fresh, JoinPath(agentFolder_, "skill")); !loaded) return loaded;
  skills_ = std::move(fresh);
  if (ops_.RefreshSkillIndex) ops_.RefreshSkillIndex(*this);
  return {};
}

void TBrainSession::SetUserNotes(const std::string& notes) {
  std::lock_guard lock(stateLock_);
  userNotes_ = TruncateUtf8(Trim(notes), kUserNotesLimit, "");
}

void TBrainSession::SetChatFile(const std::string& path) {
  chatFile_ = path;
  lastSavedHistory_.clear();
}

void TBrainSession::SetUserLanguage(const std::string& language) {
  std::lock_guard lock(stateLock_);
  userLanguage_ = language;
}

void TBrainSession::SetIdentity(const std::string& identity) {
  std::lock_guard lock(stateLock_);
  identity_ = identity;
}

std::string TBrainSession::LastResult() const {
  std::lock_guard lock(stateLock_);
  return lastResult_;
}

TLastReport TBrainSession::LastReport() const {
  std::lock_guard lock(stateLock_);
  return lastReport_;
}

std::string TBrainSession::UserLanguage() const {
  std::lock_guard lock(stateLock_);
  return userLanguage_;
}

std::string TBrainSession::UserName() const {
  std::lock_guard lock(stateLock_);
  return userName_;
}

std::string TBrainSession::UserNotes() const {
  std::lock_guard lock(stateLock_);
  return userNotes_;
}

std::string TBrainSession::Identity() const {
  std::lock_guard lock(stateLock_);
  return identity_;
}

void TBrainSession::FinishTask(const std::string& result) {
  {
    std::lock_guard lock(stateLock_);
    lastResult_ = result;
  }
  const auto finish = [&] {
    busy_ = false;
    if (hooks_.OnTaskFinished) hooks_.OnTaskFinished(result);
  };
  if (Status handed = RunOnMainThread(finish); !handed) {
    // No main thread takes calls (shutting down): the session must still become idle.
    LogWarning("The end of the task could not reach the main thread: " + handed.error());
    busy_ = false;
  }
}

void TBrainSession::ReapThreads(bool wait) {
  for (auto it = retired_.begin(); it != retired_.end();) {
    if (wait || (*it)->Finished()) {
      (*it)->Join();
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
}
