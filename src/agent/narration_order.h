// Models often write "I'll look it up" after the action that looks it up.
// The words should reach the user before the slow action runs, so a "talk"
// that directly follows a slow action is moved ahead of it. Task thread.
#pragma once

#include "base/json.h"

// Reorders a parsed reply (a JSON array of actions) in place: from left to
// right, a slow action (kSlowAction) followed by a "talk" swaps with it. A
// "chat" never moves.
void ReorderNarration(Json& actions);
