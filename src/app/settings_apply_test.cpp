#include "app/settings_apply.h"

#include <gtest/gtest.h>

#include "app/settings_schema.h"
#include "app/settings_values.h"
#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

Json Parse(std::string_view text) {
  Result<Json> parsed = Json::Parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.value_or(Json());
}

// Hooks that record what applying asked of the other parts.
struct Recorder {
  std::vector<std::string> calls;
  TApplyHooks Hooks() {
    TApplyHooks hooks;
    hooks.stopBrainServer = [this] { calls.push_back("stop brain"); };
    hooks.stopGrounderServer = [this] { calls.push_back("stop grounder"); };
    hooks.ensureRoleServer = [this](const TLocalServerRequest& request) {
      calls.push_back("ensure " + request.role + " " + std::to_string(request.port) + " " +
                      std::to_string(request.ctx) + (request.start ? " start" : ""));
      return "http://127.0.0.1:" + std::to_string(request.port) + "/v1/chat/completions";
    };
    hooks.checkOnlineModel = [this](TLLMConfig& config) {
      calls.push_back("check " + config.model);
      return std::string();
    };
    hooks.keyboardLanguage = [] { return std::string("English"); };
    return hooks;
  }
};

}  // namespace

TEST(SettingsApply, BrainRecordFromItsSettings) {
  struct Case {
    const char* brain;
    int maxTokens;
    TProviderKind provider;
  } cases[] = {
      {R"({"provider": "Internal", "ctx": 0})", 2048, TProviderKind::Internal},
      {R"({"provider": "Internal", "ctx": 32768})", 16384, TProviderKind::Internal},
      {R"({"provider": "Internal", "ctx": 6000})", 3000, TProviderKind::Internal},
      {R"({"provider": "internal", "ctx": "6000"})", 2048, TProviderKind::Other},  // mistyped ctx; any case is not the kind
      {R"({"provider": "Gemini"})", 2048, TProviderKind::Gemini},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brain);
    const TLLMConfig config = BrainConfigFromSettings(Parse(c.brain), true);
    EXPECT_EQ(config.maxTokens, c.maxTokens);
    EXPECT_EQ(config.provider, c.provider);
    EXPECT_DOUBLE_EQ(config.temperature, 0.85);
    EXPECT_DOUBLE_EQ(config.topP, 0.95);
  }
  const TLLMConfig online = BrainConfigFromSettings(
      Parse(R"({"provider": "OpenAI", "baseURL": "https://api.example/v1/chat/completions", "model": "m",
                "apiKey": "k", "temperature": 0.3, "topP": 0.5, "reasoning": "high"})"),
      true);
  EXPECT_EQ(online.baseURL, "https://api.example/v1/chat/completions");
  EXPECT_EQ(online.model, "m");
  EXPECT_EQ(online.apiKey, "k");
  EXPECT_DOUBLE_EQ(online.temperature, 0.3);
  EXPECT_DOUBLE_EQ(online.topP, 0.5);
  EXPECT_EQ(online.reasoning, "high");
  EXPECT_EQ(BrainConfigFromSettings(Parse(R"({"provider": "Internal"})"), true).reasoning, "auto");
  EXPECT_EQ(BrainConfigFromSettings(Parse(R"({"provider": "Internal", "reasoning": "high"})"), false).reasoning, "");
}

TEST(SettingsApply, RoleServersFollowTheProviders) {
  struct Case {
    const char* name;
    const char* document;
    TRoleLocality before;
    TRoleLocality after;
    bool same, stopBrain, stopGrounder;
  } cases[] = {
      {"new settings: both local, the grounder shares the brain", R"({"grounderSameAsBrain": true,
        "brain": {"provider": "Internal"}, "grounder": {"provider": "Internal"}})",
       {true, true}, {true, false}, true, false, true},
      {"the brain goes online", R"({"brain": {"provider": "OpenAI"}, "grounder": {"provider": "Internal"}})",
       {true, true}, {false, true}, false, true, false},
      {"lower-case internal is local", R"({"brain": {"provider": "internal"}, "grounder": {"provider": "OpenAI"}})",
       {false, true}, {true, false}, false, true, true},
      {"no grounder object means the same", R"({"brain": {"provider": "OpenAI"}})", {false, false},
       {false, false}, true, false, false},
      {"shared and turning online stops both", R"({"grounderSameAsBrain": true, "brain": {"provider": "Gemini"}})",
       {true, true}, {false, false}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json document = Parse(c.document);
    TRoleLocality locality = c.before;
    const TRoleDecision decision = DecideRoleServers(*ReadObject(document, "brain"), ReadObject(document, "grounder"),
                                                     ReadBool(document, "grounderSameAsBrain", false), locality);
    EXPECT_EQ(locality.brainIsLocal, c.after.brainIsLocal);
    EXPECT_EQ(locality.grounderIsLocal, c.after.grounderIsLocal);
    EXPECT_EQ(decision.grounderSame, c.same);
    EXPECT_EQ(decision.stopBrainServer, c.stopBrain);
    EXPECT_EQ(decision.stopGrounderServer, c.stopGrounder);
  }
}

TEST(SettingsApply, SharedGrounderAlwaysUsesTheBrainsEndpoint) {
  const Json document = Parse(R"({"grounderSameAsBrain": true,
    "brain": {"provider": "OpenAI", "baseURL": "https://a.example/v1", "model": "big", "apiKey": "kb"},
    "grounder": {"provider": "Gemini", "baseURL": "https://b.example/v1", "model": "small", "apiKey": "kg"}})");
  Recorder recorder;
  TRoleLocality locality;
  const auto applied = ApplyConfig(document, locality, recorder.Hooks());
  ASSERT_TRUE(applied && applied->models);
  const TAppliedModels& models = *applied->models;
  EXPECT_TRUE(models.grounderSame);
  EXPECT_EQ(models.grounder.provider, TProviderKind::OpenAI);
  EXPECT_EQ(models.grounder.baseURL, "https://a.example/v1");
  EXPECT_EQ(models.grounder.model, "big");
  EXPECT_EQ(models.grounder.apiKey, "kb");
  EXPECT_EQ(models.grounder.maxTokens, 128);
  EXPECT_EQ(models.grounder.ctx, 0);
  EXPECT_DOUBLE_EQ(models.grounder.temperature, 0);
  EXPECT_DOUBLE_EQ(models.grounder.topP, 0.1);
  EXPECT_DOUBLE_EQ(models.grounder.repeatPenalty, 1.0);
  EXPECT_EQ(models.grounder.reasoning, "");
  // Online roles: no server, the brain's model is checked once; limits stay at their start.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"stop brain", "stop grounder", "check big"}));
  EXPECT_EQ(models.brain.vision.area, 2073600);
  EXPECT_EQ(models.grounder.vision.settle, 64);
  // The side questions are the brain's, made deterministic.
  EXPECT_EQ(models.sideQuestions.baseURL, "https://a.example/v1");
  EXPECT_EQ(models.sideQuestions.reasoning, "off");
  EXPECT_DOUBLE_EQ(models.sideQuestions.temperature, 0);
}

TEST(SettingsApply, LocalRolesGetServersCatalogueLimitsAndThinking) {
  const Json document = Parse(R"({"grounderSameAsBrain": false, "userLanguage": "",
    "brain": {"provider": "Internal", "model": "Thinker 8B", "reasoning": "", "ctx": 20000},
    "grounder": {"provider": "Internal", "model": "Pointer", "port": 9100}})");
  Recorder recorder;
  TApplyHooks hooks = recorder.Hooks();
  hooks.catalogEntry = [](std::string_view role, std::string_view model) -> std::optional<Json> {
    if (role == "brain" && model == "Thinker 8B") {
      return Parse(R"({"thinking": true, "vision": {"area": 1000000, "norm": 0, "aspect": "wide"}})");
    }
    if (role == "grounder") return Parse(R"({"vision": {"min": 512, "settle": 32}})");
    return std::nullopt;
  };
  hooks.keyboardLanguage = [] { return std::string("Persian"); };
  TRoleLocality locality;
  const auto applied = ApplyConfig(document, locality, hooks);
  ASSERT_TRUE(applied && applied->models);
  const TAppliedModels& models = *applied->models;
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"ensure brain 8090 16384", "ensure grounder 9100 8192 start"}));
  EXPECT_EQ(models.brain.baseURL, "http://127.0.0.1:8090/v1/chat/completions");
  EXPECT_EQ(models.grounder.baseURL, "http://127.0.0.1:9100/v1/chat/completions");
  EXPECT_EQ(models.brain.maxTokens, 10000);
  EXPECT_EQ(models.brain.reasoning, "auto");
  EXPECT_EQ(models.reasonSelectorScript, "V(\"reasonSelect\").value = \"auto\";");
  // Each limit the entry gives replaces its start value; a mistyped one does not.
  EXPECT_EQ(models.brain.vision.area, 1000000);
  EXPECT_EQ(models.brain.vision.norm, 0);
  EXPECT_DOUBLE_EQ(models.brain.vision.aspect, 1.0);
  EXPECT_EQ(models.brain.vision.min, 1000);
  EXPECT_EQ(models.grounder.vision.min, 512);
  EXPECT_EQ(models.grounder.vision.settle, 32);
  EXPECT_EQ(models.grounder.vision.area, 2073600);
  EXPECT_EQ(models.userLanguage, "Persian");

  // A local model the catalogue does not call a thinker gets no reasoning.
  hooks.catalogEntry = nullptr;
  const auto plain = ApplyConfig(document, locality, hooks);
  EXPECT_EQ(plain->models->brain.reasoning, "");
  EXPECT_EQ(plain->models->reasonSelectorScript, "V(\"reasonSelect\").value = \"off\";");
}

TEST(SettingsApply, OnlineBrainWithoutPortFallsBackForALocalServerLater) {
  const Json brain = Parse(R"({"provider": "OpenAI"})");
  const TLocalServerRequest request = BrainServerRequest(brain);
  EXPECT_EQ(request.port, 8090);
  EXPECT_EQ(request.ctx, 16384);
  EXPECT_FALSE(request.start);
  EXPECT_EQ(GrounderServerRequest(nullptr).port, 8092);
}

TEST(SettingsApply, OptionsAloneWithoutABrain) {
  TRoleLocality locality;
  Recorder recorder;
  const auto applied = ApplyConfig(Parse(R"({"brain": "oops", "autoConfirm": true, "screenMark": 0,
    "screenGrid": true, "windowHide": true, "brainZoom": false, "searchURL": " http://127.0.0.1:9 "})"), locality,
                                    recorder.Hooks());
  ASSERT_TRUE(applied);
  EXPECT_FALSE(applied->models);
  EXPECT_TRUE(applied->options.autoConfirm);
  EXPECT_TRUE(applied->options.screenMark);  // mistyped: its fallback
  EXPECT_TRUE(applied->options.screenGrid);
  EXPECT_TRUE(applied->options.windowHide);
  EXPECT_FALSE(applied->options.brainZoom);
  EXPECT_EQ(applied->options.searchURL, "http://127.0.0.1:9");
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_FALSE(ApplyConfig(Json(), locality, recorder.Hooks()));

  const TSessionOptions defaults = SessionOptionsFromSettings(DefaultSettingsDocument());
  EXPECT_FALSE(defaults.autoConfirm);
  EXPECT_FALSE(defaults.screenGrid);
  EXPECT_TRUE(defaults.screenMark);
  EXPECT_FALSE(defaults.windowHide);
  EXPECT_TRUE(defaults.brainZoom);
  EXPECT_EQ(defaults.searchURL, "");
}

TEST(SettingsApply, ReasonSelectorValue) {
  struct Case {
    const char* reasoning;
    const char* script;
  } cases[] = {
      {"", "V(\"reasonSelect\").value = \"off\";"},
      {" High ", "V(\"reasonSelect\").value = \"high\";"},
      {"budget:300", "V(\"reasonSelect\").value = \"budget:300\";"},
      {"it's", "V(\"reasonSelect\").value = \"it's\";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reasoning);
    TLLMConfig brain;
    brain.reasoning = c.reasoning;
    EXPECT_EQ(ReasonSelectorScript(brain), c.script);
  }
}

TEST(SettingsApply, DetectedLanguageIsSaved) {
  ScratchFolder folder;
  TSettingsStore store(JoinPath(folder.path(), "config.json"));
  store.Load();
  ASSERT_TRUE(OnUserLanguage(store, "Persian").ok());
  TSettingsStore reader(store.path());
  reader.Load();
  EXPECT_EQ(ReadString(reader.Document(), "userLanguage"), "Persian");
}
