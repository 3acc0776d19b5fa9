#include "agent/server_error_text.h"

#include <gtest/gtest.h>

TEST(ServerErrorText, APictureRefusalIsToldAsAModelThatCannotSee) {
  const std::string noVision =
      "⚠️ The model \"Tiny\" has no VISION (it cannot see images), so it cannot watch the screen. Please choose a "
      "vision (VL) model in Settings. [[settings]]";
  struct Case {
    const char* name;
    const char* error;
    const char* model;
    std::string expected;
  } cases[] = {
      {"llama.cpp's server without a projector",
       R"({"code":500,"message":"image input is not supported - hint: if this is unexpected, you may need to provide the mmproj","type":"server_error"})",
       " Tiny ", noVision},
      {"another server's wording", R"({"message":"Image inputs are NOT SUPPORTED by this model"})", "Tiny", noVision},
      {"no model name", R"({"message":"image input is not supported"})", "",
       "⚠️ The model in use has no VISION (it cannot see images), so it cannot watch the screen. Please choose a "
       "vision (VL) model in Settings. [[settings]]"},
      {"any other error stays as the server gave it", R"({"message":"context size exceeded"})", "Tiny",
       R"(Server error: {"message":"context size exceeded"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = Json::Parse(c.error);
    ASSERT_TRUE(error.ok());
    EXPECT_EQ(ServerErrorText(*error, c.model), c.expected);
  }
}
