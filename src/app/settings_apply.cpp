#include "app/settings_apply.h"

#include "agent/language.h"
#include "agent/language_system.h"
#include "app/page_calls.h"
#include "app/settings_values.h"
#include "models/local_server_key.h"
#include "base/text.h"

namespace {

constexpr int kBrainDefaultPort = 8090;
constexpr int kBrainDefaultContext = 16384;
constexpr int kGrounderDefaultPort = 8092;
constexpr int kGrounderDefaultContext = 8192;

// Thinking depends on the model: a local model thinks when its catalogue entry
// says so; online models are given the user's choice (the page shows the
// selector for them).
bool BrainHasThinkingMode(bool local, const std::optional<Json>& entry) {
  if (!local) return true;
  return entry && ReadBool(*entry, "thinking", false);
}

}  // namespace

TSessionOptions SessionOptionsFromSettings(const Json& document) {
  TSessionOptions options;
  options.autoConfirm = ReadBool(document, "autoConfirm", false);
  options.screenGrid = ReadBool(document, "screenGrid", false);
  options.screenMark = ReadBool(document, "screenMark", true);
  options.windowHide = ReadBool(document, "windowHide", false);
  options.brainZoom = ReadBool(document, "brainZoom", true);
  options.searchURL = Trim(ReadString(document, "searchURL"));
  return options;
}

bool IsLocalProvider(std::string_view provider) { return AsciiLower(provider) == "internal"; }

TRoleDecision DecideRoleServers(const Json& brain, const Json* grounder, bool sameSetting, TRoleLocality& locality) {
  TRoleDecision decision;
  const bool same = sameSetting || grounder == nullptr;
  decision.grounderSame = same;

  const bool local = IsLocalProvider(ReadString(brain, "provider"));
  if (local != locality.brainIsLocal) {
    decision.stopBrainServer = true;
    locality.brainIsLocal = local;
    if (same) {
      decision.stopGrounderServer = true;
      locality.grounderIsLocal = local;
    }
  }
  // A grounder that shares the brain has no server of its own.
  if (same) locality.grounderIsLocal = false;
  if (grounder) {
    const bool grounderLocal = IsLocalProvider(ReadString(*grounder, "provider"));
    if (grounderLocal != locality.grounderIsLocal) {
      decision.stopGrounderServer = true;
      locality.grounderIsLocal = grounderLocal && !same;
    }
  }
  return decision;
}

TLLMConfig BrainConfigFromSettings(const Json& brain, bool hasThinkingMode) {
  TLLMConfig config;
  config.provider = ProviderKindFromName(ReadString(brain, "provider"));
  config.baseURL = ReadString(brain, "baseURL");
  config.model = ReadString(brain, "model");
  config.apiKey = ReadString(brain, "apiKey");
  config.ctx = ReadInt(brain, "ctx", 0);
  FillBrainConfig(config, ReadNumber(brain, "temperature", kBrainDefaultTemperature),
                  ReadNumber(brain, "topP", kBrainDefaultTopP), ReadString(brain, "reasoning"), hasThinkingMode);
  return config;
}

TLLMConfig GrounderConfigFromSettings(const Json* grounder, const TLLMConfig& brain, bool same) {
  TLLMConfig config;
  if (same || !grounder) {
    config.provider = brain.provider;
    config.baseURL = brain.baseURL;
    config.apiKey = brain.apiKey;
    config.model = brain.model;
  } else {
    config.provider = ProviderKindFromName(ReadString(*grounder, "provider"));
    config.baseURL = ReadString(*grounder, "baseURL");
    config.apiKey = ReadString(*grounder, "apiKey");
    config.model = ReadString(*grounder, "model");
  }
  config.ctx = 0;
  FillGrounderConfig(config);
  return config;
}

TLocalServerRequest BrainServerRequest(const Json& brain) {
  return TLocalServerRequest{"brain", ReadInt(brain, "port", kBrainDefaultPort),
                             ReadInt(brain, "maxTokens", kBrainDefaultContext), false};
}

TLocalServerRequest GrounderServerRequest(const Json* grounder) {
  const int port = grounder ? ReadInt(*grounder, "port", kGrounderDefaultPort) : kGrounderDefaultPort;
  return TLocalServerRequest{"grounder", port, kGrounderDefaultContext, true};
}

TLLMVision StartVisionLimits() {
  TLLMVision vision;
  vision.area = 2073600;
  vision.min = 1000;
  vision.norm = 1000;
  vision.aspect = 1.0;
  vision.settle = 64;
  return vision;
}

TLLMVision VisionLimitsFromCatalogEntry(const Json* entry) {
  TLLMVision vision = StartVisionLimits();
  const Json* limits = entry ? ReadObject(*entry, "vision") : nullptr;
  if (!limits) return vision;
  vision.area = ReadInt64(*limits, "area", vision.area);
  vision.min = ReadInt(*limits, "min", vision.min);
  vision.norm = ReadInt(*limits, "norm", vision.norm);
  vision.aspect = ReadNumber(*limits, "aspect", vision.aspect);
  vision.settle = ReadInt(*limits, "settle", vision.settle);
  return vision;
}

std::string ReasonSelectorValue(const TLLMConfig& brain) {
  const std::string value = AsciiLower(Trim(brain.reasoning));
  return value.empty() ? "off" : value;
}

std::string ReasonSelectorScript(const TLLMConfig& brain) { return ReasonSelectValueCall(ReasonSelectorValue(brain)); }

std::optional<TAppliedSettings> ApplyConfig(const Json& document, TRoleLocality& locality, const TApplyHooks& hooks) {
  if (!document.IsObject()) return std::nullopt;
  TAppliedSettings applied;
  applied.options = SessionOptionsFromSettings(document);

  const Json* brain = ReadObject(document, "brain");
  const Json* grounder = ReadObject(document, "grounder");
  if (!brain) return applied;

  const TRoleDecision decision =
      DecideRoleServers(*brain, grounder, ReadBool(document, "grounderSameAsBrain", false), locality);
  if (decision.stopBrainServer && hooks.stopBrainServer) hooks.stopBrainServer();
  if (decision.stopGrounderServer && hooks.stopGrounderServer) hooks.stopGrounderServer();
  const bool same = decision.grounderSame;
  const bool brainLocal = locality.brainIsLocal;
  const bool grounderLocal = locality.grounderIsLocal;

  const auto entryFor = [&](std::string_view role, const Json* settings) -> std::optional<Json> {
    if (!hooks.catalogEntry) return std::nullopt;
    return hooks.catalogEntry(role, settings ? ReadString(*settings, "model") : std::string());
  };
  const std::optional<Json> brainEntry = entryFor("brain", brain);

  TAppliedModels models;
  models.grounderSame = same;
  models.brain = BrainConfigFromSettings(*brain, BrainHasThinkingMode(brainLocal, brainEntry));
  models.grounder = GrounderConfigFromSettings(grounder, models.brain, same);

  // The program's own servers demand this run's key.
  if (brainLocal && hooks.ensureRoleServer) {
    const std::string url = hooks.ensureRoleServer(BrainServerRequest(*brain));
    if (!url.empty()) {
      models.brain.baseURL = url;
      models.brain.apiKey = LocalServerKey();
    }
  }
  if (grounderLocal && hooks.ensureRoleServer) {
    const std::string url = hooks.ensureRoleServer(GrounderServerRequest(grounder));
    if (!url.empty()) {
      models.grounder.baseURL = url;
      models.grounder.apiKey = LocalServerKey();
    }
  }
  if (same) {
    models.grounder.baseURL = models.brain.baseURL;
    models.grounder.apiKey = models.brain.apiKey;
  }

  if (!brainLocal && hooks.checkOnlineModel) {
    if (std::string note = hooks.checkOnlineModel(models.brain); !note.empty()) models.notes.push_back(note);
  }
  if (!grounderLocal && !same && hooks.checkOnlineModel) {
    if (std::string note = hooks.checkOnlineModel(models.grounder); !note.empty()) models.notes.push_back(note);
  }
  if (same) models.grounder.model = models.brain.model;

  models.brain.vision = StartVisionLimits();
  models.grounder.vision = StartVisionLimits();
  if (brainLocal || grounderLocal) {
    models.brain.vision = VisionLimitsFromCatalogEntry(brainEntry ? &*brainEntry : nullptr);
    if (same) {
      models.grounder.vision = models.brain.vision;
    } else {
      const std::optional<Json> grounderEntry = entryFor("grounder", grounder);
      models.grounder.vision = VisionLimitsFromCatalogEntry(grounderEntry ? &*grounderEntry : nullptr);
    }
  }

  const std::string keyboard = hooks.keyboardLanguage ? hooks.keyboardLanguage() : KeyboardLanguage();
  models.userLanguage = ConfiguredUserLanguage(ReadString(document, "userLanguage"), keyboard);
  models.reasonSelectorScript = ReasonSelectorScript(models.brain);
  models.sideQuestions = SideQuestionConfig(models.brain);
  applied.models = std::move(models);
  return applied;
}

Status OnUserLanguage(TSettingsStore& store, std::string_view language) {
  return store.Set("userLanguage", Json(language));
}
