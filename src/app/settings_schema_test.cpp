/*
 * Tests the settings table and the typed readers and writers built on it. The first test checks
 * the key order of a new document, top level and inside each role object. The second checks, for
 * every key the program knows, the value in a new document and the fallback a reader gets when the
 * key is absent or mistyped, then checks that the cases cover the whole table and which keys are
 * secret. The third checks the readers and writers from settings_values on wrong types, fractions,
 * 64-bit numbers and non-object input.
 */
#include "app/settings_schema.h"

#include <gtest/gtest.h>

#include "app/settings_values.h"

namespace {

// Collects member names in the order the object yields them, so a test can compare key order as
// well as key set.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.GetMembers()) keys.push_back(key);
  return keys;
}

}  // namespace

// The role objects come first, then the other keys of a new document; keys added later, such as
// agreedVersion, must not appear.
TEST(SettingsSchema, NewDocumentHoldsItsKeysInOrder) {
  const Json document = DefaultSettingsDocument();
  EXPECT_EQ(Keys(document),
            (std::vector<std::string>{"brain", "audio", "grounder", "transcribe", "embedder", "media",
                                      "grounderSameAsBrain", "useRAG", "modelsURL", "modelsPath", "autoConfirm",
                                      "screenGrid", "screenMark", "windowHide", "sendStats", "mouseTakeover",
                                      "userSkillFile", "mmprojCpu", "brainZoom", "agreed"}));
  EXPECT_EQ(Keys(document["brain"]), (std::vector<std::string>{"provider", "baseURL", "model", "apiKey", "maxTokens",
                                                               "temperature", "topP", "reasoning", "port"}));
  EXPECT_EQ(Keys(document["grounder"]),
            (std::vector<std::string>{"provider", "baseURL", "model", "apiKey", "port"}));
  EXPECT_EQ(Keys(document["embedder"]), (std::vector<std::string>{"provider", "model", "port"}));
  EXPECT_EQ(Keys(document["transcribe"]), (std::vector<std::string>{"provider", "model", "language"}));
  EXPECT_EQ(Keys(document["audio"]), (std::vector<std::string>{"model"}));
  EXPECT_EQ(Keys(document["media"]),
            (std::vector<std::string>{"imageModel", "videoModel", "imageSize", "videoSize", "videoLength"}));
  // Only the ending is checked, so the test does not fix the server part of the address.
  EXPECT_TRUE(document["modelsURL"].AsString().ends_with("/download/agent/models.json"));
}

// Every key: its value in a new document (null: not part of one) and what a
// reader gets when it is absent or mistyped.
TEST(SettingsSchema, NewValuesAndFallbacks) {
  // A null fresh value means the key is not in a new document; fresh and absent can differ, e.g.
  // brain.provider is "Internal" when new but "" when absent.
  struct Case {
    const char* path;
    Json fresh;
    Json absent;
  } cases[] = {
      {"grounderSameAsBrain", true, false},
      {"useRAG", true, true},
      {"modelsURL", DefaultModelsURL(), DefaultModelsURL()},
      {"modelsPath", "", ""},
      {"autoConfirm", false, false},
      {"screenGrid", false, false},
      {"screenMark", true, true},
      {"windowHide", false, false},
      {"sendStats", true, true},
      {"mouseTakeover", false, false},
      {"userSkillFile", "", ""},
      {"mmprojCpu", false, false},
      {"brainZoom", true, true},
      {"agreed", false, false},
      {"agreedVersion", nullptr, 0},
      {"agreedAt", nullptr, ""},
      {"agreedApp", nullptr, ""},
      {"agreedSysHash", nullptr, ""},
      {"agreedUIHash", nullptr, ""},
      {"llamaExe", nullptr, ""},
      {"gpuLayers", nullptr, -1},
      {"userName", nullptr, ""},
      {"userNotes", nullptr, ""},
      {"PATH", nullptr, ""},
      {"userLanguage", nullptr, ""},
      {"micDevice", nullptr, -1},
      {"dlNeverAsk", nullptr, false},
      {"dlApprovedFor", nullptr, ""},
      {"chat", nullptr, "last"},
      {"chatZoom", nullptr, 1},
      {"settingPage", nullptr, 0},
      {"winLeft", nullptr, 0},
      {"winTop", nullptr, 0},
      {"winWidth", nullptr, 0},
      {"winHeight", nullptr, 0},
      {"winMax", nullptr, false},
      {"statsURL", nullptr, ""},
      {"searchURL", nullptr, ""},
      {"brain.provider", "Internal", ""},
      {"brain.baseURL", "", ""},
      {"brain.model", "", ""},
      {"brain.apiKey", "", ""},
      {"brain.maxTokens", 16384, 16384},
      {"brain.temperature", 0.85, 0.85},
      {"brain.topP", 0.95, 0.95},
      {"brain.reasoning", "auto", ""},
      {"brain.port", 8090, 8090},
      {"brain.ctx", nullptr, 0},
      {"brain.maxCtx", nullptr, 262144},
      {"brain.modelPath", nullptr, ""},
      {"brain.mmprojPath", nullptr, ""},
      {"brain.args", nullptr, ""},
      {"brain.noMlockFor", nullptr, ""},
      {"brain.movedFrom", nullptr, ""},
      {"grounder.provider", "Internal", ""},
      {"grounder.baseURL", "", ""},
      {"grounder.model", "", ""},
      {"grounder.apiKey", "", ""},
      {"grounder.port", 8092, 8092},
      {"grounder.modelPath", nullptr, ""},
      {"grounder.mmprojPath", nullptr, ""},
      {"grounder.args", nullptr, ""},
      {"grounder.noMlockFor", nullptr, ""},
      {"grounder.ctx", nullptr, 0},
      {"embedder.provider", "Internal", ""},
      {"embedder.model", "", ""},
      {"embedder.port", 8093, 8093},
      {"embedder.baseURL", nullptr, ""},
      {"embedder.apiKey", nullptr, ""},
      {"embedder.modelPath", nullptr, ""},
      {"embedder.ctx", nullptr, 2048},
      {"embedder.pooling", nullptr, "mean"},
      {"transcribe.provider", "Internal", ""},
      {"transcribe.model", "", ""},
      {"transcribe.language", "auto", "auto"},
      {"transcribe.modelPath", nullptr, ""},
      {"transcribe.device", nullptr, -1},
      {"audio.model", "", ""},
      {"audio.on", nullptr, true},
      {"media.imageModel", "", ""},
      {"media.videoModel", "", ""},
      {"media.imageSize", 1, 1},
      {"media.videoSize", 0, 0},
      {"media.videoLength", 0, 0},
  };
  // Each role object exists but is empty, so a dotted path such as brain.port reaches an object
  // that lacks the key, while top-level keys are simply missing.
  const Json fresh = DefaultSettingsDocument();
  Json empty = Json::MakeObject();
  for (const char* role : {"brain", "grounder", "embedder", "transcribe", "audio", "media"}) {
    empty[role] = Json::MakeObject();
  }
  // A document where every value has the wrong JSON type.
  Json mistyped = Json::MakeObject();
  // Counts the cases so the size check after the loop fails when a key is added to the table
  // without a case here.
  size_t known = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TSettingKey* key = FindSettingKey(c.path);
    // ASSERT ends the whole test, not just this case, when a path is not in the table.
    ASSERT_NE(key, nullptr);
    ++known;
    const Json* value = FindSetting(fresh, c.path);
    if (c.fresh.IsNull()) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, c.fresh);
    }
    EXPECT_EQ(SettingOrFallback(empty, c.path), c.absent);
    // A string key gets the number 7 and every other key the string "7", which matches none of
    // Integer, Number, Boolean or Object; PutSetting creates the role object for a dotted path.
    PutSetting(mistyped, c.path, key->type == TSettingType::String ? Json(7) : Json("7"));
    EXPECT_EQ(SettingOrFallback(mistyped, c.path), c.absent);
  }
  // The six role objects are the rest of the table.
  EXPECT_EQ(known + 6, SettingKeys().size());
  // The three API keys are the secret entries checked here.
  EXPECT_TRUE(FindSettingKey("brain.apiKey")->secret);
  EXPECT_TRUE(FindSettingKey("grounder.apiKey")->secret);
  EXPECT_TRUE(FindSettingKey("embedder.apiKey")->secret);
  EXPECT_EQ(FindSettingKey("brain.apikey"), nullptr);  // keys are case-sensitive
}

// Each reader returns its fallback when the key is missing, of another JSON type, or out of range
// for the result.
TEST(SettingsValues, ReadersTreatAWrongTypeAsAbsent) {
  const Json object = Json::Parse(R"({
    "port": "8091", "ctx": 4096.0, "half": 1.5, "huge": 1000000000000, "temperature": 1,
    "flag": 0, "text": 5, "group": [], "on": true, "name": "x", "inner": {"a": 1}
  })").value_or(Json());
  EXPECT_EQ(ReadInt(object, "port", 8090), 8090);
  // 4096.0 has no fraction, so it reads as 4096; 1.5 on the next line does not.
  EXPECT_EQ(ReadInt(object, "ctx", 0), 4096);        // a number without a fraction is an integer
  EXPECT_EQ(ReadInt(object, "half", 7), 7);
  // 1000000000000 is beyond the 32-bit range, so ReadInt gives the fallback while ReadInt64 below
  // returns it.
  EXPECT_EQ(ReadInt(object, "huge", 7), 7);          // outside 32 bits
  EXPECT_EQ(ReadInt64(object, "huge", 7), 1000000000000);
  EXPECT_DOUBLE_EQ(ReadNumber(object, "temperature", 0.85), 1.0);
  EXPECT_DOUBLE_EQ(ReadNumber(object, "port", 0.85), 0.85);
  // 0 is not a boolean, so each call returns whatever fallback it was given.
  EXPECT_FALSE(ReadBool(object, "flag", false));
  EXPECT_TRUE(ReadBool(object, "flag", true));
  EXPECT_TRUE(ReadBool(object, "on", false));
  EXPECT_EQ(ReadString(object, "text", "fallback"), "fallback");
  EXPECT_EQ(ReadString(object, "name", "fallback"), "x");
  EXPECT_EQ(ReadString(object, "missing", "fallback"), "fallback");
  // An array is not an object, so ReadObject gives nullptr.
  EXPECT_EQ(ReadObject(object, "group"), nullptr);
  ASSERT_NE(ReadObject(object, "inner"), nullptr);
  // A document that is not an object yields the fallback rather than failing.
  EXPECT_EQ(ReadString(Json("not an object"), "name", "fb"), "fb");

  // Starts as a default Json; the writers turn it into an object and keep members in the order
  // written, as the compact dump shows.
  Json written;
  WriteString(written, "s", "v");
  WriteInt(written, "i", 3);
  WriteNumber(written, "n", 0.5);
  WriteBool(written, "b", true);
  EXPECT_EQ(written.Dump(), R"({"s":"v","i":3,"n":0.5,"b":true})");
}
