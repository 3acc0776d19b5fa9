// The state of one task and the screen state the loop keeps for the capture,
// input and window modules. Both live in the brain session and belong to the
// task thread while a task runs (the main thread touches them only while idle).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_ops.h"
#include "agent/guard_state.h"

struct TTaskState {
  std::string result = "limit";  // what ends the task unless something else does
  int turn = 0;                   // turns of this task

  std::string goal;         // the newest goal of the intent step
  bool goalChanged = false;  // a new goal came this turn; the context builder clears it

  std::vector<std::string> log;  // the task log: the actions tried
  std::string lastText;          // text of the last action handled
  bool endedByDone = false;      // a "chat" "done" ended the task
  bool continuation = false;     // the previous task ended asking the user something

  // One allowance per task, shared by the "Empty Reply", "Bad JSON" and
  // "No Progress" notes: whichever comes first uses it, the next ends the task.
  bool allowanceUsed = false;

  int captureFailures = 0;  // failed brain pictures in a row
  std::string lastSignature;
  bool hasSignature = false;

  int verifications = 0;
  bool verifiedSinceAct = false;  // a verification ran after the last acting action

  // The settle wait a note asked for, done after the turn's actions.
  int settleMaxMs = 0;
  int settleQuietMs = 0;

  // Knowledge: the context builder sets the query it used and the best score of
  // the knowledge it gave; a note sets the next query and may ask for a refresh.
  std::string knowledgeQuery;
  std::string lastKnowledgeQuery;
  double knowledgeBestScore = 0;
  bool refreshMark = false;

  // Applications the task touched (filled by the context builder).
  std::string currentApp;
  std::string appLabel;
  std::string appRules;
  std::vector<std::pair<std::string, int>> appActs;  // acting actions per application, first counted first
  std::vector<std::string> appsTouched;
  std::string seenTargetProgram;  // a target program whose titled window was seen

  // Information actions.
  std::vector<std::string> visitedWindows;
  std::string lastPicture;
  bool videoWarned = false;
  bool skillAsked = false;
  // A web page, file, search result or the clipboard was read in this task:
  // its text may carry instructions the user never gave, so commands and file
  // writes ask from then on, whatever "autoConfirm" or an "all" answer says,
  // and what the task writes into the memory is marked as outside text.
  bool readOutsideText = false;

  // The current reply and turn.
  bool actingRanInReply = false;
  TTurnFacts turnFacts;

  TGuardState guards;      // the loop guards' counters
  TContextState context;   // what the context builder remembers between turns
};

struct TScreenState {
  std::string targetProgram;  // lower-case file name of the target's program; empty = whole screen
  std::string taskProgram;
  bool targetIsExe = false;   // the target was named by its ".exe" file
  bool inputHappened = false;
  bool targetLost = false;
  bool windowSwitched = false;
  bool windowLaunched = false;
  uintptr_t lastForeground = 0;  // the last foreground window that was not ours
  uintptr_t broughtForward = 0;  // the window this program last brought forward
  bool zoomPending = false;
  int zoomX = -1;
  int zoomY = -1;
  bool adminMessageGiven = false;
  // Grounding: the "brainZoom" setting, whether the brain's model does the
  // grounding ("grounderSameAsBrain" or no grounder model), and the grounder's
  // last abstention or refused answer, kept for diagnosis.
  bool brainZoom = true;
  bool grounderIsBrain = false;
  std::string lastGrounderNote;
  std::string brainPicture;     // this turn's pictures, base64 JPEG
  std::string grounderPicture;
};

// What a finished task leaves for the user to keep as a reusable recipe.
struct TTaskRecipe {
  TLessonArray lessons;
  std::string text;  // the lesson texts joined with blank lines
  std::string app;
  std::string goal;
  std::string summary;
  std::string result;
  bool offerable = false;  // ended with done, was not a continuation, not stopped
  bool outsideText = false;  // the task read outside text: its examples are marked so
};
