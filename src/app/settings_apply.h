// Applying the settings document to a running session: the session's screen
// options, which roles run on a local server, the TLLMConfig records of the
// brain, the grounder and the side questions, the user language, and the value
// of the page's reasoning selector. Main thread. The local servers, the model
// catalogue and the providers' model lists belong to other parts; they come in
// as hooks, and what they must do (stop a server) goes back to the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/llm_config.h"
#include "app/settings_store.h"
#include "base/json.h"

// The session's options that come from the settings.
struct TSessionOptions {
  bool autoConfirm = false;
  bool screenGrid = false;
  bool screenMark = true;
  bool windowHide = false;
  bool brainZoom = true;
  std::string searchURL;  // "searchURL" trimmed: every search page at this address; empty: the engines' own
};
TSessionOptions SessionOptionsFromSettings(const Json& document);

// Which roles run on a local server, and which servers must be stopped because
// their role changed between local and online.
struct TRoleDecision {
  bool grounderSame = false;  // the grounder uses the brain's provider, address, key and model
  bool stopBrainServer = false;
  bool stopGrounderServer = false;
};
// Updates `locality` (the flags of the last application). Needs a "brain" object.
TRoleDecision DecideRoleServers(const Json& brain, const Json* grounder, bool sameSetting,
                                TRoleLocality& locality);

// True when the provider text names the program's own server (any case).
bool IsLocalProvider(std::string_view provider);

// The brain's record from its settings object. `hasThinkingMode` is false for
// a model that cannot think; its reasoning control is then left empty.
TLLMConfig BrainConfigFromSettings(const Json& brain, bool hasThinkingMode);
// The grounder's record: the brain's endpoint when `same`, else its own.
TLLMConfig GrounderConfigFromSettings(const Json* grounder, const TLLMConfig& brain, bool same);

// A local server for the server supervisor to resolve: its port and
// context when the settings name none, and whether to start it now.
struct TLocalServerRequest {
  std::string role;  // "brain" or "grounder"
  int port = 0;
  int ctx = 0;
  bool start = false;
};
TLocalServerRequest BrainServerRequest(const Json& brain);
TLocalServerRequest GrounderServerRequest(const Json* grounder);

// Picture limits: the start values, replaced by those a catalogue entry's
// "vision" object gives (each on its own).
TLLMVision StartVisionLimits();
TLLMVision VisionLimitsFromCatalogEntry(const Json* entry);

// The reasoning selector's value (trimmed, lower-cased, "off" when empty), and
// the page script that sets it: V("reasonSelect").value = '...'; with a single
// quote inside doubled.
std::string ReasonSelectorValue(const TLLMConfig& brain);
std::string ReasonSelectorScript(const TLLMConfig& brain);

// What other parts do while the settings are applied. Every hook may be empty.
struct TApplyHooks {
  std::function<void()> stopBrainServer;
  std::function<void()> stopGrounderServer;
  // The catalogue entry of `model` for `role`, else the catalogue's default
  // entry for the role; nothing when there is no catalogue.
  std::function<std::optional<Json>(std::string_view role, std::string_view model)> catalogEntry;
  // Resolves (and, when asked, starts) a role's local server; returns its
  // chat-completions URL, or "" to keep the configured one.
  std::function<std::string(const TLocalServerRequest& request)> ensureRoleServer;
  // Checks an online model with its provider; may change config.model and
  // returns a note for the chat ("" for none).
  std::function<std::string(TLLMConfig& config)> checkOnlineModel;
  // The keyboard's language; empty means KeyboardLanguage().
  std::function<std::string()> keyboardLanguage;
};

struct TAppliedModels {
  bool grounderSame = false;
  TLLMConfig brain;
  TLLMConfig grounder;
  TLLMConfig sideQuestions;
  std::string userLanguage;
  std::string reasonSelectorScript;  // run on the page through the bridge
  std::vector<std::string> notes;    // from the online model checks, for the chat
};

struct TAppliedSettings {
  TSessionOptions options;
  // Nothing when the document has no "brain" object: only the options apply.
  std::optional<TAppliedModels> models;
};

// ApplyConfig: the whole application in its order. Nothing without a document.
std::optional<TAppliedSettings> ApplyConfig(const Json& document, TRoleLocality& locality, const TApplyHooks& hooks);

// OnUserLanguage: the main window's answer to a language change detected in a
// task: remember it in the settings (saved at once).
Status OnUserLanguage(TSettingsStore& store, std::string_view language);
