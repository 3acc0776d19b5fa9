// The task knowledge wired into the operations: retrieval for the KNOWLEDGE
// section and the application in front, the "skill" and "memory" actions,
// the memory written at the end of a task, and keeping a recipe. The
// operations share one TTaskKnowledge; it works on the session's skill map
// once attached. Task thread during a task, main thread otherwise.
#pragma once

#include <memory>

#include "agent/agent_ops.h"
#include "knowledge/task_knowledge.h"

class TBrainSession;

// Fills the knowledge and memory members of `ops` and the "skill" and
// "memory" handlers.
void WireTaskKnowledge(TAgentOps& ops, std::shared_ptr<TTaskKnowledge> knowledge);

// Points the knowledge at the session's skill map and chat lines. Main
// thread, after the session is made (the wired operations also do it
// whenever they are handed the session).
void AttachTaskKnowledge(TBrainSession& session, TTaskKnowledge& knowledge);

// "Keep it": every lesson of the pending recipe becomes a task example.
// False when there is nothing to keep or a task runs. Main thread.
bool SaveRecipe(TBrainSession& session, TTaskKnowledge& knowledge);
