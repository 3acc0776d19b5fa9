#include "app/start_args.h"

#include <gtest/gtest.h>

namespace {

TEST(StartArgs, ReadsTheInterfaceArguments) {
  struct Case {
    std::vector<std::string> args;
    bool noArguments;
    bool restartElevated;
    bool besideGiven;
    WindowHandle beside;
    std::string companion;
  };
  const Case cases[] = {
      {{}, true, false, false, 0, ""},
      {{"notepad.exe"}, false, false, false, 0, "notepad.exe"},
      {{"C:\\Program Files\\App\\app.exe", "second"}, false, false, false, 0, "C:\\Program Files\\App\\app.exe"},
      {{"--restart-elevated"}, false, true, false, 0, ""},
      {{"--restart-elevated", "excel.exe"}, false, true, false, 0, "excel.exe"},
      {{"--beside=132456"}, false, false, true, 132456, ""},
      {{"--beside=132456", "word.exe"}, false, false, true, 132456, "word.exe"},
      {{"word.exe", "--beside=77"}, false, false, true, 77, "word.exe"},
      // Unreadable numbers give no window, and are still not a companion.
      {{"--beside="}, false, false, true, 0, ""},
      {{"--beside=12ab"}, false, false, true, 0, ""},
      {{"--beside=-5"}, false, false, true, 0, ""},
      // At most 20 characters are read: the 21st is ignored...
      {{"--beside=000000000000000000421"}, false, false, true, 42, ""},
      // ...and a number too large for a handle reads as 0.
      {{"--beside=99999999999999999999"}, false, false, true, 0, ""},
      {{"--beside=18446744073709551615"}, false, false, true, 18446744073709551615u, ""},
      // Exact, case-sensitive comparisons: these are companion targets.
      {{"--BESIDE=5"}, false, false, false, 0, "--BESIDE=5"},
      {{"--Restart-Elevated"}, false, false, false, 0, "--Restart-Elevated"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const TStartArgs start = ReadStartArgs(c.args);
    EXPECT_EQ(start.noArguments, c.noArguments);
    EXPECT_EQ(start.restartElevated, c.restartElevated);
    EXPECT_EQ(start.besideGiven, c.besideGiven);
    EXPECT_EQ(start.beside, c.beside);
    EXPECT_EQ(start.companion, c.companion);
    EXPECT_FALSE(start.shot);
    EXPECT_FALSE(start.selfTest);
  }
}

TEST(StartArgs, EarlySwitchesTakeTheirOperands) {
  TStartArgs shot = ReadStartArgs({"-shot", "notepad.exe", "C:\\out.jpg"});
  EXPECT_TRUE(shot.shot);
  EXPECT_EQ(shot.shotTarget, "notepad.exe");
  EXPECT_EQ(shot.shotFile, "C:\\out.jpg");
  shot = ReadStartArgs({"-shot"});
  EXPECT_TRUE(shot.shot);
  EXPECT_EQ(shot.shotTarget, "");
  EXPECT_EQ(shot.shotFile, "");
  EXPECT_TRUE(ReadStartArgs({"x", "-test"}).selfTest);
  EXPECT_FALSE(ReadStartArgs({"-Test"}).selfTest);
}

}  // namespace
