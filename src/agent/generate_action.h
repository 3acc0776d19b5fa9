// The "generate" action: a picture or a video made from the brain's
// description through the session's OnGenerate hook, with the notes that keep
// the brain from waiting for files that will not come and from making a video
// out of words when the task already made the picture it means. Task thread.
#pragma once

#include "agent/action_fields.h"

class TBrainSession;

void HandleGenerateAction(TBrainSession& s, const TActionFields& action);
