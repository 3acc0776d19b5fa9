// Wires the acting modules into the task loop's operation set: the screen
// actions, preparing the target, key combinations and pasting, launching,
// and the "window" action, all on one desk (the real desktop in the program,
// a made-up one in tests). Main thread, before the session is made; the desk
// must outlive the session.
#pragma once

#include <functional>
#include <memory>

#include "agent/agent_ops.h"
#include "screen/acting_desk.h"
#include "tools/web_fetch.h"

// `webSettings` gives the web fetches' settings at each fetch (the search
// engines' addresses follow the settings); empty: the defaults.
void WireActingOps(TAgentOps& ops, std::shared_ptr<TActingDesk> desk,
                   std::function<WebFetchSettings()> webSettings = {});
