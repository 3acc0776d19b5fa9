// The unhandled-fault filter as the system would call it: the fault's name
// goes into the usage record and the system's own handling goes on.
#include "app/crash_record.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/scratch_folder.h"
#include "base/usage_record.h"
#include "base/win_include.h"

TEST(CrashRecordWin, TheInstalledFilterRecordsTheFaultAndPassesItOn) {
  ScratchFolder data;
  UsageStart(data.path());
  InstallCrashRecorder();
  const LPTOP_LEVEL_EXCEPTION_FILTER installed = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(installed);
  ASSERT_NE(installed, nullptr);

  struct Case {
    DWORD code;
    const char* name;
  } cases[] = {
      {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xE0001234u, "exception 0xE0001234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = c.code;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    EXPECT_EQ(installed(&pointers), EXCEPTION_CONTINUE_SEARCH);
    const Json onDisk = Json::Parse(ReadFileBytes(JoinPath(data.path(), "session.json")).value_or("")).value_or(Json());
    EXPECT_EQ(onDisk["crash"].AsString(), c.name);
  }
  UsageResetForTesting();
}
