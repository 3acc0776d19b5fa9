// The actions that read for the brain: "load" (a web page, a file or a web
// search), "calculate", "read_clipboard", "zoom" and "listen". Each hands its result back
// as DATA (or the pending note) and never ends the task. Task thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/action_fields.h"
#include "tools/web_fetch.h"

class TBrainSession;

// What the reading actions use from outside; tests give their own.
struct TReadingTools {
  // A page address or a search query -> its text (FetchWebText).
  std::function<WebText(std::string_view input)> fetch;
  // The clipboard's text; nothing when it holds none or cannot be opened.
  std::function<std::optional<std::string>()> clipboard;
};

void HandleLoadAction(TBrainSession& s, const TActionFields& action, const TReadingTools& tools);
void HandleCalculateAction(TBrainSession& s, const TActionFields& action);
void HandleReadClipboardAction(TBrainSession& s, const TReadingTools& tools);
void HandleZoomAction(TBrainSession& s, const TActionFields& action);
// Records what the computer plays through the session's OnListen hook.
void HandleListenAction(TBrainSession& s, const TActionFields& action);
// "listen"'s duration from its value: below 1 or none gives 5000 ms; 1000..300000.
int ListenMilliseconds(std::string_view value);
