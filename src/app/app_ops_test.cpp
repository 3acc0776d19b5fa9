// What an application of the settings document means for the operations.
#include "app/app_ops.h"

#include <gtest/gtest.h>

namespace {

// Each case runs through AppOpsSettingsFrom. grounderIsBrain comes out false only when a models
// object exists, grounderSame is off and the grounder model is non-empty after trimming. The "  "
// case shows that a whitespace-only model counts as no model.
TEST(AppOpsSettings, FollowTheAppliedSettings) {
  const struct {
    const char* name;
    bool withModels;
    bool grounderSame;
    std::string grounderModel;
    bool expectGrounderIsBrain;
  } cases[] = {
      {"no brain object: no grounder of its own", false, false, "", true},
      {"the grounder shares the brain", true, true, "vision-7b", true},
      {"a grounder model of its own", true, false, "vision-7b", false},
      {"a separate grounder without a model", true, false, "  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAppliedSettings applied;
    if (c.withModels) {
      TAppliedModels models;
      models.grounderSame = c.grounderSame;
      models.grounder.model = c.grounderModel;
      applied.models = models;
    }
    EXPECT_EQ(AppOpsSettingsFrom(applied).grounderIsBrain, c.expectGrounderIsBrain);
  }

  // The screen options are carried over one by one, each away from its default.
  TAppliedSettings applied;
  // Each option is set opposite its TAppOpsSettings default (screenMark and brainZoom default to
  // true), so a field that is not copied across fails its check below.
  applied.options.screenGrid = true;
  applied.options.screenMark = false;
  applied.options.windowHide = true;
  applied.options.brainZoom = false;
  applied.options.searchURL = "http://127.0.0.1:8123";
  const TAppOpsSettings settings = AppOpsSettingsFrom(applied);
  EXPECT_TRUE(settings.screenGrid);
  EXPECT_FALSE(settings.screenMark);
  EXPECT_TRUE(settings.windowHide);
  EXPECT_FALSE(settings.brainZoom);
  EXPECT_EQ(settings.searchURL, "http://127.0.0.1:8123");
}

}  // namespace
