// TBrainSession: the one long-lived conversation of the program. It owns the
// history, the DATA items, the model settings, the prompt texts, the stop,
// pause and busy flags and the state of the running task, and starts one
// TAgentThread per task. Its Report is the only way the agent core talks to
// the window.
//
// Threads: created, applied and destroyed on the main thread. Start, the
// settings and the user setters are main-thread calls; AddUserMessage, Stop,
// SetPaused, Report and Confirm may come from any thread. Everything else
// (history, task and screen state, the model settings' copies) belongs to the
// task thread while a task runs, and to the main thread while the session is idle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <map>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/chat_client.h"
#include "agent/llm_config.h"
#include "agent/session_clock.h"
#include "agent/session_hooks.h"
#include "agent/task_state.h"
#include "base/json.h"
#include "base/result.h"
#include "knowledge/text_map.h"

class TAgentThread;

// The last line reported to the page.
struct TLastReport {
  std::string kind;
  std::string shown;
  std::string untranslated;
};

class TBrainSession {
 public:
  static constexpr int kStepLimit = 1000;

  // Loads the prompt texts from the "System" file of `agentFolder`. Without a
  // clock the system clock is used.
  TBrainSession(std::string agentFolder, TAgentOps ops, TSessionHooks hooks,
                std::shared_ptr<TSessionClock> clock = nullptr);
  // Stops the task and waits for its thread (the main thread keeps handling
  // hand-overs meanwhile).
  ~TBrainSession();
  TBrainSession(const TBrainSession&) = delete;
  TBrainSession& operator=(const TBrainSession&) = delete;

  // --- Control (main thread unless said otherwise) ---
  void Start(const std::string& taskText);
  void AddUserMessage(const std::string& text);  // any thread
  void Stop();                                   // any thread
  void SetPaused(bool on);                       // any thread
  // Takes effect at once while idle, at the next turn while a task runs.
  void ApplySettings(const TLLMConfig& brain, const TLLMConfig& grounder);
  void SetUserName(const std::string& name);
  void SetUserNotes(const std::string& notes);  // trimmed, cut to 1200 bytes
  void SetAutoConfirm(bool on) { autoConfirm_ = on; }
  // The "screenGrid" setting: the pictures carry a grid, and the brain is told so.
  void SetScreenGrid(bool on) { screenGrid_ = on; }
  void SetChatFile(const std::string& path);  // while idle
  // The program a companion start attached the agent to (the lower-case file
  // name of its executable): every task starts with it as its target. Empty: none.
  void SetCompanionProgram(const std::string& program) { companionProgram_ = program; }
  // The "PATH" setting: commands of the tasks started from now on find its
  // folders first.
  void SetCommandPath(const std::string& pathSetting);
  // The brain's reasoning control as the user picked it on the page: at once
  // while idle, at the next turn while a task runs (settings applied later win).
  void SetReasoning(const std::string& value);
  // The reasoning control in use, or the one the next turn takes up.
  std::string Reasoning() const;
  // The user edits a message of theirs: the conversation is dropped from the
  // `index`-th message of the user on (0 = the first; DATA items and the
  // agent's actions do not count). Refused while a task runs, and for an index
  // with no such message (the history is then unchanged).
  Status DropFromUserMessage(int index);

  bool Busy() const { return busy_; }
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  std::string LastResult() const;
  bool ContinueFlag() const { return continue_; }
  TLastReport LastReport() const;
  std::string UserLanguage() const;
  // The target program of the last brain picture, for other threads (the
  // window's timer); screen.targetProgram itself belongs to the task.
  std::string PictureTarget() const;
  void SetPictureTarget(const std::string& program);
  std::string UserName() const;
  std::string UserNotes() const;
  std::string Identity() const;

  // --- Talking to the window (any thread) ---
  // Shows a line on the page (OnReport on the main thread). Errors are dropped
  // while the task is stopping. With `translate`, the text is put into the
  // user's language first; `untranslated` defaults to the text given.
  void Report(const std::string& kind, const std::string& text, bool translate = false,
              const std::string& untranslated = {});
  // Returns yes at once with "autoConfirm" unless `alwaysAsk`.
  TConfirmAnswer Confirm(const std::string& title, const std::string& text, bool alwaysAsk, const std::string& yes,
                         const std::string& no, const std::string& all);
  // The text in the user's language, link markers kept at the end.
  std::string TranslateForUser(const std::string& text);
  // Language detection changed the user's language: OnUserLanguage on the
  // main thread (the task thread waits for it, as for a report).
  void UserLanguageChanged(const std::string& language);
  // An action line ("task") for the page.
  void ShowAction(const std::string& name, const std::string& reason, const std::string& target,
                  const std::string& text, const std::string& value);

  // --- Waits (task thread) ---
  void WaitIfPaused();
  // Sleeps in 30 ms steps until `ms` passed or the stop-waiting flag is set.
  void SleepInterruptible(int ms);

  // --- Conversation (task thread) ---
  Json& History() { return history_; }
  const Json& History() const { return history_; }
  std::vector<std::string> TakeInbox();
  // DATA items: user messages with a "data" key holding their remaining lifetime in tasks.
  void AddData(const std::string& text, int lifetime);
  void RemoveData(const std::string& prefix);
  void AgeData();
  // Writes the history (without "system" messages) to the chat file when it changed.
  void SaveHistory();
  // Makes the chat file's messages the history, its DATA items those with a
  // lifetime above 0. Refused while a task runs, or when the file is not a
  // JSON array of messages (the history is then unchanged).
  Status LoadHistory(const std::string& chatFile);
  // Empties the conversation for a new chat (while idle). The chat file is
  // not touched; the next SaveHistory writes whatever follows.
  void ClearConversation();
  // The action message the running handler works on: appended by the loop,
  // kept valid across AddData/RemoveData/AgeData. Null when there is none.
  void AppendActionMessage(Json message);
  Json* CurrentActionMessage();
  void RemoveCurrentActionMessage();
  void ForgetCurrentActionMessage() { currentMessage_ = kNoMessage; }

  // The corrective note shown once in the next turn's ACTION NOTES.
  void SetPendingNote(const std::string& note) { pendingNote_ = note; }
  void AppendPendingNote(const std::string& note);
  const std::string& PendingNote() const { return pendingNote_; }
  std::string TakePendingNote();

  const TTextMap& Prompts() const { return prompts_; }
  TTextMap& Prompts() { return prompts_; }
  // The shipped texts of failures that must be shown without asking the model.
  const TTextMap& FailureTexts() const { return failureTexts_; }
  // The skill documents of the "skill" folder (task thread while busy).
  const TTextMap& Skills() const { return skills_; }
  // The task memory appends its entries here as it writes them to the files.
  TTextMap& Skills() { return skills_; }
  // Rebuilds the skill map from the "skill" folder, then brings the retrieval
  // index up to date (RefreshSkillIndex). Main thread, while no task runs: a
  // running task reads the map, so a reload then is refused. When a file
  // cannot be read the error names it and the skills loaded before stay.
  Status ReloadSkills();
  TSessionClock& Clock() { return *clock_; }
  const TAgentOps& Ops() const { return ops_; }
  const TSessionHooks& Hooks() const { return hooks_; }
  const std::string& AgentFolder() const { return agentFolder_; }
  int StepLimit() const { return stepLimit_; }
  int64_t StepCount() const { return stepCount_; }

  // --- State of the conversation and the task (task thread while busy) ---
  TLLMConfig brain;     // the brain's settings
  TLLMConfig side;      // the side-question copy of the brain's
  TLLMConfig grounder;
  TTaskState task;
  TScreenState screen;
  TTaskRecipe recipe;
  std::string appName;        // the application in front, for the heading of a new skill
  std::string styleWord;      // "creative", "balanced", "precise" or empty (intent step)
  std::string thinkingLevel;  // "none", "some", "more" or empty
  bool multiStep = false;
  bool correctiveFlag = false;  // a corrective note is active: the brain answers less deterministically
  bool replaceAll = false, writeAll = false, runAll = false;  // "all" answers of confirmations
  // Files the user kept: lower-cased requested path -> the path written instead.
  std::map<std::string, std::string> renamedFiles;
  // "NAME=value" entries for commands the brain runs (the "PATH" setting); empty inherits.
  std::vector<std::string> commandEnvironment;
  bool AutoConfirm() const { return autoConfirm_; }
  bool ScreenGrid() const { return screenGrid_; }
  bool roomWarned = false;  // the user was told once that older steps are being dropped

  // Test seam: a smaller step limit (ApplySettings sets it back to 1000).
  void SetStepLimitForTesting(int limit) { stepLimit_ = limit; }

 private:
  friend class TAgentThread;
  static constexpr size_t kNoMessage = static_cast<size_t>(-1);

  // Task thread: settings applied while the task ran.
  void TakePendingSettings();
  void SetContinueFlag(bool on) { continue_ = on; }
  void SetUserLanguage(const std::string& language);
  void SetIdentity(const std::string& identity);
  // Task thread, at its very end: busy off and OnTaskFinished, on the main thread.
  void FinishTask(const std::string& result);
  void RemoveHistoryItem(size_t index);
  // Joins the threads of finished tasks.
  void ReapThreads(bool wait);

  const std::string agentFolder_;
  const TAgentOps ops_;
  const TSessionHooks hooks_;
  const std::shared_ptr<TSessionClock> clock_;
  TTextMap prompts_;
  TTextMap failureTexts_;
  TTextMap skills_;

  std::atomic<bool> busy_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> continue_{false};
  std::atomic<bool> autoConfirm_{false};
  std::atomic<bool> screenGrid_{false};
  std::atomic<int> stepLimit_{kStepLimit};
  std::atomic<int64_t> stepCount_{0};

  std::mutex inboxLock_;
  std::vector<std::string> inbox_;

  // The task thread's model calls, which a stop ends (and no one else's).
  TChatCalls chatCalls_;

  mutable std::mutex stateLock_;  // guards what follows
  TLastReport lastReport_;
  std::string lastResult_;
  std::string userLanguage_;
  std::string pictureTarget_;
  std::string userName_;
  std::string userNotes_;
  std::string identity_;
  bool settingsPending_ = false;
  TLLMConfig pendingBrain_, pendingGrounder_;
  bool reasoningPending_ = false;
  std::string pendingReasoning_;

  Json history_ = Json::MakeArray();
  size_t currentMessage_ = kNoMessage;
  std::string chatFile_;
  std::string lastSavedHistory_;
  std::string pendingNote_;

  // Main thread only; each task takes them over when it starts.
  std::string companionProgram_;
  std::vector<std::string> nextCommandEnvironment_;

  // Main thread only: the newest task's thread and older ones not yet joined.
  std::unique_ptr<TAgentThread> thread_;
  std::vector<std::unique_ptr<TAgentThread>> retired_;
};
