#include "app/requirements_check.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(RequirementsCheck, ReasonsFollowTheMachine) {
  struct Case {
    const char* name;
    TMachineFacts facts;
    std::string reasons;
  };
  const Case cases[] = {
      {"7.9 GB starts", {true, 10, 0, static_cast<uint64_t>(7.9 * kGiB)}, ""},
      {"just 7 GiB starts", {true, 10, 0, 7 * kGiB}, ""},
      {"Windows 11 reports major 10", {true, 10, 0, 32 * kGiB}, ""},
      {"6 GB is refused and named", {true, 10, 0, 6 * kGiB},
       "- At least 8 GB of RAM is required (this PC has 6 GB).\r\n"},
      {"one byte under 7 GiB rounds to 7", {true, 10, 0, 7 * kGiB - 1},
       "- At least 8 GB of RAM is required (this PC has 7 GB).\r\n"},
      {"6.4 GB rounds down", {true, 10, 0, static_cast<uint64_t>(6.4 * kGiB)},
       "- At least 8 GB of RAM is required (this PC has 6 GB).\r\n"},
      {"Windows 8.1", {true, 6, 3, 16 * kGiB}, "- Windows 10 or newer is required (this is Windows 6.3).\r\n"},
      {"everything wrong, in order", {false, 6, 1, 4 * kGiB},
       "- 64-bit Windows is required.\r\n"
       "- Windows 10 or newer is required (this is Windows 6.1).\r\n"
       "- At least 8 GB of RAM is required (this PC has 4 GB).\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RequirementReasons(c.facts), c.reasons);
  }
}

TEST(RequirementsCheck, MessageBoxTexts) {
  EXPECT_EQ(RequirementsTitle(), "Quavel AI - cannot start");
  EXPECT_EQ(RequirementsText(RequirementReasons({true, 10, 0, 6 * kGiB})),
            "This computer does not meet the minimum requirements:\r\n\r\n"
            "- At least 8 GB of RAM is required (this PC has 6 GB).\r\n"
            "\r\n"
            "Minimum:  64-bit Windows 10, 8 GB RAM.\r\n"
            "Recommended:  Windows 11, 24 GB RAM, and a 16 GB graphics card.");
}

}  // namespace
