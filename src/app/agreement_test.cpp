#include "app/agreement.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/sha256.h"

TEST(Agreement, ValidOnlyForTheFilesAsTheyAreNow) {
  ScratchFolder folder;
  const std::string agent = folder.path();
  ASSERT_TRUE(WriteFileAtomic(JoinPath(agent, "System"), "prompt").ok());
  ASSERT_TRUE(WriteFileAtomic(JoinPath(agent, "agent.htm"), "page").ok());
  Json settings = Json::MakeObject();
  RecordAgreement(settings, agent, CivilTime{2025, 1, 2, 3, 4, 5}, "0.1.0");
  EXPECT_EQ(settings["agreedAt"].AsString(), "2025-01-02 03:04:05");
  EXPECT_EQ(settings["agreedApp"].AsString(), "0.1.0");
  EXPECT_EQ(settings["agreedVersion"].AsInt(), 8);
  EXPECT_EQ(settings["agreedSysHash"].AsString(), Sha256Hex("prompt"));
  EXPECT_EQ(settings["agreedUIHash"].AsString(), Sha256Hex("page"));
  EXPECT_TRUE(AgreementValidFor(settings, agent));

  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  } cases[] = {
      {"not agreed", [](Json& s) { s["agreed"] = false; }},
      {"agreed as text", [](Json& s) { s["agreed"] = "true"; }},
      {"version 7", [](Json& s) { s["agreedVersion"] = 7; }},
      {"no version", [](Json& s) { s.Erase("agreedVersion"); }},
      {"another prompt file", [](Json& s) { s["agreedSysHash"] = Sha256Hex("older prompt"); }},
      {"another page", [](Json& s) { s["agreedUIHash"] = ""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json changed = settings;
    c.change(changed);
    EXPECT_FALSE(AgreementValidFor(changed, agent));
  }
  // A file that changed, or can no longer be read, asks again.
  ASSERT_TRUE(WriteFileAtomic(JoinPath(agent, "System"), "prompt, edited").ok());
  EXPECT_FALSE(AgreementValidFor(settings, agent));
  RecordAgreement(settings, agent, CivilTime{}, "0.1.0");
  ASSERT_TRUE(RemoveFile(JoinPath(agent, "agent.htm")).ok());
  EXPECT_FALSE(AgreementValidFor(settings, agent));
  EXPECT_EQ(AgreementFileHash(JoinPath(agent, "agent.htm")), "");
}
