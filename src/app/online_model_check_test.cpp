/*
 * Tests that the provider table's order matches the kind numbers and that applying settings swaps
 * a missing model for one the fake server reports.
 */
#include "app/online_model_check.h"

#include <gtest/gtest.h>

#include "app/settings_apply.h"
#include "models/fake_provider.h"
#include "models/providers.h"

// The settings store turns a provider's name into the kind number; the table
// the settings window shows must list the names in that order.
TEST(OnlineModelCheck, ProviderTableFollowsTheKindNumbers) {
  for (size_t i = 0; i < kProviderTable.size(); ++i) {
    SCOPED_TRACE(kProviderTable[i].name);
    // Round trip: name to kind must give the row's index, and kind back to name must give the same
    // row.
    const TProviderKind kind = ProviderKindFromName(kProviderTable[i].name);
    EXPECT_EQ(static_cast<size_t>(kind), i);
    EXPECT_EQ(ProviderTableName(kind), kProviderTable[i].name);
  }
}

TEST(OnlineModelCheck, ApplyingSettingsReplacesAMissingModel) {
  TFakeProvider lmStudio;
  // The fake server lists a text model and a vision model, both loaded; the configured model is
  // listed by neither.
  lmStudio.Answer("/api/v0/models", R"({"data":[{"id":"llama-3","type":"llm","state":"loaded"},
                                                {"id":"qwen-vl","type":"vlm","state":"loaded"}]})");
  Result<Json> document = Json::Parse(R"({"grounderSameAsBrain": true,
      "brain": {"provider": "LMStudio", "baseURL": ")" + lmStudio.Url("/v1/chat/completions") +
                                      R"(", "model": "gone"}})");
  ASSERT_TRUE(document.ok()) << document.error();
  TApplyHooks hooks;
  hooks.checkOnlineModel = CheckOnlineModel;
  hooks.keyboardLanguage = [] { return std::string("English"); };
  TRoleLocality locality;
  const std::optional<TAppliedSettings> applied = ApplyConfig(*document, locality, hooks);
  ASSERT_TRUE(applied && applied->models);
  // The listed vision model is chosen over the first-listed text one, and the grounder gets it too
  // because grounderSameAsBrain is set.
  EXPECT_EQ(applied->models->brain.model, "qwen-vl");
  EXPECT_EQ(applied->models->grounder.model, "qwen-vl");
  EXPECT_EQ(applied->models->notes,
            std::vector<std::string>{
                "⚠️ The model \"gone\" was not found on LMStudio — using \"qwen-vl\" instead. (Fix it in Settings.)"});
}
