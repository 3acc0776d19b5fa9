// TAgentOps: everything the task loop uses from the rest of the program, as one
// set of operations the application wires up: screen capture and settle waits,
// input and windows, knowledge and memory, the information actions, usage
// statistics, identity and language, the conversation context and the brain
// call, and the loop guards. Built once on the main thread before the session;
// called on the task thread unless a member says otherwise.
//
// A member left empty is "not wired". Operations whose result reaches the brain
// then give it a clear note ("not available: <operation>") instead of a silent
// success; pure notifications (statistics, stay-awake) are skipped; window
// facts and knowledge leave their part of the context empty; the context
// builder, the brain call, the side steps and the loop guards are the agent
// core's own unless a member replaces them (WithStandardSteps).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/action_fields.h"
#include "agent/llm_config.h"
#include "agent/macro_steps.h"
#include "agent/user_language.h"
#include "base/json.h"

class TBrainSession;

// A request for one picture (mode 1: a picture for a model role). The task
// thread fills it; RunCaptureJob performs it on the main thread.
struct TCaptureJob {
  int32_t mode = 1;
  std::string jpeg;   // receives the JPEG bytes
  TLLMConfig config;  // the role's settings; the picture's geometry comes back in config.vision
  // Mode 1: the session whose screen state the picture follows (the target
  // program, its tracking, a zoom request); the capture updates that state
  // while the task thread waits. Null: the whole screen, nothing tracked.
  TBrainSession* session = nullptr;
  bool noCursor = false;  // the grounder's picture: no mouse cursor drawn
  // Mode 3 (a raw screen rectangle).
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t outWidth = 0, outHeight = 0, quality = 0;
  bool forcePlain = false;
  bool success = false;
};

// What one turn sends to the brain besides the picture.
struct TBrainContext {
  std::string systemPrompt;
  std::string screenNotes;  // SCREEN NOTES and ACTION NOTES
  std::string knowledge;
  std::string data;
  std::string soFar;
  std::string goalLine;
  std::string intent;  // the goal, for the context budget
};

// The brain's answer for one turn.
struct TBrainReply {
  std::string raw;             // the answer text as the model gave it
  std::string actions = "[]";  // the parsed action array (SplitAgentOutput)
  int count = 0;               // items the parser found
  bool notResponding = false;  // the server never answered
  std::string httpError;       // "http <status>" of an online provider, else empty
  bool failed = false;         // no answer came back (transport error, HTTP error, abort)
};

struct TLesson {
  std::string app;  // may be empty
  std::string text;
};
using TLessonArray = std::vector<TLesson>;

// One hit of a knowledge search, best first.
struct TKnowledgeHit {
  std::string text;
  double score = 0;
};

// The knowledge found for a query, with the best score of its hits (0 without any).
struct TKnowledgeText {
  std::string text;
  double bestScore = 0;
};

// A finished task handed to the task memory.
struct TTaskMemory {
  std::string app;
  std::string goal;
  std::string taskLog;
  std::string summary;
  std::string result;
  TLessonArray lessons;
};

// What a guard decides about one action that is about to be dispatched.
enum class TGuardVerdict {
  Run,          // dispatch it
  Skip,         // do not run it; go on with the next action of the reply
  SkipRest,     // do not run it, and drop the rest of the reply
};

// A guard that ends the task: the guard has reported its own message.
struct TGuardEnd {
  bool end = false;
  std::string result;  // "stuck", "error", ...
};

// What happened in one turn, for the end-of-turn guards.
struct TTurnFacts {
  std::vector<std::string> dispatched;  // names that reached the dispatch table, in order
  int64_t waitedMs = 0;                 // milliseconds asked for by "wait" actions
};

// The counters and corrective notes against stuck models (standard ones:
// loop_guards.h, filled in by WithStandardSteps; a test may replace any). They
// keep their state in the task's state and give notes through the session's
// pending note.
struct TLoopGuards {
  // A task starts: reset the per-task counters.
  std::function<void(TBrainSession&)> OnTaskStart;
  // After each brain picture: `same` when it equals the previous turn's.
  std::function<TGuardEnd(TBrainSession&, bool same)> OnPicture;
  // A parsed reply, before its actions run.
  std::function<void(TBrainSession&, const Json& actions)> OnReply;
  // Right after an action was appended to the history (back-to-back repeats).
  std::function<void(TBrainSession&, const TActionFields&)> AfterAppend;
  // Before an action goes through the dispatch table (not "note", "chat",
  // "talk", "wait", "remember"). `steps` are the drawn path's steps of a
  // "mouse_path".
  std::function<TGuardVerdict(TBrainSession&, const TActionFields&, const TMacroSteps&)> BeforeAction;
  // After all actions of a turn.
  std::function<TGuardEnd(TBrainSession&, const TTurnFacts&)> OnTurnEnd;
};

// The guard every BeforeAction needs: a "mouse_path" with fewer than 3 steps
// (fewer than two usable points) gets the "Bad Path" note, loses its history
// message and does not run. Guards that replace BeforeAction call it.
TGuardVerdict DefaultBeforeAction(TBrainSession& session, const TActionFields& action, const TMacroSteps& steps);

// A handler of an information action ("load", "run", ...). The action's
// history message is session.CurrentActionMessage().
using TActionHandler = std::function<void(TBrainSession&, const TActionFields&)>;

struct TAgentOps {
  // --- Screen capture and settle waits ---
  // Performs the job on the main thread (it hands itself over) -> success.
  std::function<bool(TCaptureJob&)> RunCaptureJob;
  std::function<std::string()> LastCaptureError;
  // Equal for identical pictures. Empty: the JPEG bytes themselves.
  std::function<std::string(const std::string& jpeg)> PictureSignature;
  std::function<void()> DuplicationResetDirty;
  std::function<void(int maxMs, int extraMs, int quietMs)> WaitScreenSettle;
  std::function<void(int maxMs, int quietMs)> WaitAfterAction;

  // --- Picture geometry ---
  // Whether a point of the answer range lies on the picture's content.
  // Empty: the geometry's own HitsContent.
  std::function<bool(const TLLMVision&, int x, int y)> HitsContent;
  // Height of a window caption band in screen pixels (caption + frame + padded border).
  std::function<int()> CaptionBand;

  // --- Input ---
  // Performs one screen action -> empty when done, otherwise a note for the brain.
  std::function<std::string(TBrainSession&, const std::string& name, const std::string& target,
                            const std::string& text, const std::string& value, int x, int y)>
      ExecuteScreenAction;
  // Waits while paused, then brings the target back to the front.
  std::function<void(TBrainSession&, bool activate, bool force)> PrepareTarget;
  std::function<bool(const std::string& keys)> PressCombo;
  std::function<bool(const std::string& text)> PasteText;

  // --- Windows and applications ---
  std::function<bool(TBrainSession&)> UserSwitchedAway;
  std::function<uintptr_t()> ForegroundWindow;
  std::function<bool(uintptr_t window)> IsOwnWindow;  // belongs to this process
  std::function<void(TBrainSession&)> RestoreDemotedWindows;
  std::function<bool(const std::string& name)> LaunchApp;
  // Window facts for the screen notes; empty ones leave their note out.
  std::function<std::string(TBrainSession&)> ProgramWindowTitle;  // the target program's window; "" when untitled
  std::function<std::string(TBrainSession&)> OwnWindowLine;       // the open windows, this program's own named
  std::function<std::string(TBrainSession&)> DescribeForeground;  // the window in front, for the whole screen
  std::function<bool(TBrainSession&)> MenuOpen;
  std::function<bool(TBrainSession&)> DialogInFront;
  std::function<std::string(TBrainSession&)> OpenWindowsText;  // for the intent step

  // --- Knowledge and memory ---
  std::function<bool()> RetrievalPresent;
  std::function<std::vector<TKnowledgeHit>(const std::string& space, const std::string& query, int k)> Search;
  std::function<void(TBrainSession&, const TTaskMemory&)> RememberTask;
  // Brings the retrieval index up to date after the skills were reloaded (main thread).
  std::function<void(TBrainSession&)> RefreshSkillIndex;
  // The report of background commands finished since the last task, or empty.
  std::function<std::string()> BackgroundReport;
  // Application knowledge: the applications a window belongs to (first =
  // primary), their rules, the knowledge for a query ("System" or an
  // application), the skill that fits a new goal ("" for none) and the
  // know-how offered to the intent step for the user's request.
  std::function<std::vector<std::string>(const std::string& title, const std::string& program)> FindApps;
  std::function<std::string(const std::string& app)> RulesFor;
  std::function<TKnowledgeText(const std::string& app, const std::string& query)> Knowledge;
  std::function<std::string(TBrainSession&, const std::string& query)> ChooseSkillForGoal;
  std::function<std::string(TBrainSession&, const std::string& request)> IntentKnowHow;

  // --- Information actions ("load", "run", ...), by action name ---
  std::map<std::string, TActionHandler, std::less<>> handlers;

  // --- Usage statistics (any thread) ---
  std::function<void(const std::string& stage)> UsageStage;
  std::function<void(const std::string& feature)> UsageFeature;
  std::function<void(int64_t ms)> UsageBrainTime;

  // --- Keep the machine awake while a task runs (task thread) ---
  std::function<void(bool on)> StayAwake;

  // --- User identity and language ---
  // A change of the configured language found here goes to the window
  // through TBrainSession::UserLanguageChanged (TLanguageState::onUserLanguage).
  std::function<std::string(TBrainSession&, const std::string& text)> DetectLanguage;
  std::function<std::string(TBrainSession&)> IdentityText;
  // Texts for the user, into the user's language (see TranslateReportText).
  TTranslator Translate;

  // --- Conversation context, the brain and its side steps (turn_context.h, ask_brain.h, side_steps.h) ---
  std::function<TBrainContext(TBrainSession&)> BuildContext;
  std::function<TBrainReply(TBrainSession&, const TBrainContext&, const std::string& pictureBase64)> AskBrain;
  // -> the goal (empty keeps the previous one).
  std::function<std::string(TBrainSession&, const std::string& pictureBase64)> RunIntent;
  // -> what is still missing (empty: finished).
  std::function<std::string(TBrainSession&, const std::string& pictureBase64, const std::string& goal)> Verify;
  std::function<std::string(TBrainSession&, const std::string& goal, const std::string& taskLog,
                            const std::string& result)>
      Summarize;
  std::function<TLessonArray(TBrainSession&, const std::string& goal, const std::string& taskLog,
                             const std::string& result, const std::string& apps)>
      LearnLessons;

  // --- Loop guards ---
  TLoopGuards guards;
};

// The note a task gets when it reaches an operation that is not wired.
std::string NotAvailableNote(const std::string& operation);

// `ops` with the agent core's own context builder, brain call, side steps
// (intent, verification, summary, lessons) and loop guards wherever a member is
// empty. The session applies it to the operations it is given.
TAgentOps WithStandardSteps(TAgentOps ops);
