#include "app/settings_store.h"

#include <gtest/gtest.h>

#include "app/settings_schema.h"
#include "app/settings_values.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/scratch_folder.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  SettingsStoreTest() : path_(JoinPath(JoinPath(folder_.path(), "agent"), "config.json")), store_(path_) {}

  void WriteConfig(std::string_view text) {
    ASSERT_TRUE(MakeFolders(ParentFolder(path_)).ok());
    ASSERT_TRUE(WriteFileAtomic(path_, text).ok());
  }
  std::string FileText() { return ReadFileBytes(path_).value_or("<unreadable>"); }
  // The names in the agent folder.
  std::vector<std::string> AgentFolder() {
    std::vector<std::string> names;
    for (const FolderEntry& entry : ListFolder(ParentFolder(path_)).value_or({})) names.push_back(entry.name);
    return names;
  }

  ScratchFolder folder_;
  std::string path_;
  TSettingsStore store_;
};

constexpr const char* kBrainKey = "sk-brain-0123456789abcdefghij";
constexpr const char* kGrounderKey = "sk-grounder-9876543210zyxwvu";
constexpr const char* kEmbedderKey = "sk-embedder-5555aaaa6666bbbb";

}  // namespace

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndWritesNothing) {
  store_.Locality() = TRoleLocality{false, false};
  const TSettingsLoad load = store_.Load();
  EXPECT_EQ(load.origin, TSettingsOrigin::Missing);
  EXPECT_EQ(store_.Document(), DefaultSettingsDocument());
  EXPECT_TRUE(store_.Locality().brainIsLocal);
  EXPECT_TRUE(store_.Locality().grounderIsLocal);
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(store_.TakeNotes().empty());

  // The first change writes the whole document, creating the agent folder.
  ASSERT_TRUE(store_.Set("sendStats", false).ok());
  Result<Json> written = Json::Parse(FileText());
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->size(), DefaultSettingsDocument().size());
  EXPECT_FALSE((*written)["sendStats"].AsBool(true));
}

TEST_F(SettingsStoreTest, DamagedFileIsKeptBesideAndDefaultsUsed) {
  const char* damaged[] = {"[]", "{\"brain\": {\"provider\": ", "\"text\"", "\xEF\xBB\xBF[1, 2]", "{\"a\":1} x",
                           "\xFF\xFE{}"};
  for (const char* content : damaged) {
    SCOPED_TRACE(content);
    ScratchFolder folder;
    const std::string path = JoinPath(folder.path(), "config.json");
    ASSERT_TRUE(WriteFileAtomic(path, content).ok());
    TSettingsStore store(path);
    const TSettingsLoad load = store.Load();
    EXPECT_EQ(load.origin, TSettingsOrigin::SetAside);
    EXPECT_EQ(store.Document(), DefaultSettingsDocument());
    EXPECT_EQ(ReadString(store.Document(), "modelsURL"), DefaultModelsURL());
    // The original is beside the new one, byte for byte, under a dated name.
    EXPECT_FALSE(FileExists(path));
    ASSERT_TRUE(load.keptAs.starts_with(path + ".bad-"));
    EXPECT_EQ(load.keptAs.size(), path.size() + 5 + 15);  // ".bad-" + "yyyymmdd-hhmmss"
    EXPECT_EQ(ReadFileBytes(load.keptAs).value_or(""), content);
    const std::vector<std::string> notes = store.TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(load.keptAs.substr(folder.path().size() + 1)), std::string::npos);
    // The user is told once: the next load finds no file and says nothing.
    EXPECT_EQ(store.Load().origin, TSettingsOrigin::Missing);
    EXPECT_TRUE(store.TakeNotes().empty());
  }
}

TEST_F(SettingsStoreTest, SecondDamagedFileInTheSameSecondGetsItsOwnName) {
  WriteConfig("[1]");
  const std::string first = store_.Load().keptAs;
  WriteConfig("[2]");
  const std::string second = store_.Load().keptAs;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFileBytes(first).value_or(""), "[1]");
  EXPECT_EQ(ReadFileBytes(second).value_or(""), "[2]");
}

TEST_F(SettingsStoreTest, TopLevelDefaultsAreMergedNestedOnesAreNot) {
  WriteConfig("\xEF\xBB\xBF{\"sendStats\": false, \"brain\": {\"provider\": \"OpenAI\"}, \"modelsURL\": \"\", "
              "\"custom\": [1]}");
  EXPECT_EQ(store_.Load().origin, TSettingsOrigin::File);
  const Json& document = store_.Document();
  EXPECT_FALSE(ReadBool(document, "sendStats", true));
  EXPECT_EQ(document["custom"], Json::Parse("[1]").value_or(Json()));  // unknown keys are kept
  EXPECT_EQ(ReadString(document, "modelsURL"), DefaultModelsURL());
  const Json defaults = DefaultSettingsDocument();
  for (const auto& [key, value] : defaults.GetMembers()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(document.Has(key));
  }
  EXPECT_EQ(document["grounder"], defaults["grounder"]);
  // The brain keeps exactly what the file gave it.
  EXPECT_EQ(document["brain"].Dump(), R"({"provider":"OpenAI"})");
}

TEST_F(SettingsStoreTest, KeysAreProtectedOnDiskAndClearInMemory) {
  store_.Load();
  ASSERT_TRUE(store_.Set("brain.apiKey", kBrainKey).ok());
  ASSERT_TRUE(store_.Set("grounder.apiKey", kGrounderKey).ok());
  ASSERT_TRUE(store_.Set("embedder.apiKey", kEmbedderKey).ok());
  EXPECT_EQ(ReadString(store_.Document()["brain"], "apiKey"), kBrainKey);

  const std::string text = FileText();
  for (const std::string key : {kBrainKey, kGrounderKey, kEmbedderKey}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(text.find(key), std::string::npos);
    EXPECT_EQ(text.find(Base64Encode(key)), std::string::npos);
    EXPECT_EQ(text.find(Base64Encode(key).substr(0, 12)), std::string::npos);
  }
  Result<Json> onDisk = Json::Parse(text);
  ASSERT_TRUE(onDisk.ok());
  EXPECT_TRUE(ReadString((*onDisk)["brain"], "apiKey").starts_with("dpapi:"));
  EXPECT_TRUE(ReadString((*onDisk)["grounder"], "apiKey").starts_with("dpapi:"));
  EXPECT_TRUE(ReadString((*onDisk)["embedder"], "apiKey").starts_with("dpapi:"));

  TSettingsStore reader(path_);
  EXPECT_EQ(reader.Load().origin, TSettingsOrigin::File);
  EXPECT_EQ(ReadString(reader.Document()["brain"], "apiKey"), kBrainKey);
  EXPECT_EQ(ReadString(reader.Document()["grounder"], "apiKey"), kGrounderKey);
  EXPECT_EQ(ReadString(reader.Document()["embedder"], "apiKey"), kEmbedderKey);
  EXPECT_TRUE(reader.TakeNotes().empty());
}

TEST_F(SettingsStoreTest, HandEditedClearKeyIsUsedAndProtectedAtTheNextSave) {
  WriteConfig("{\"brain\": {\"provider\": \"OpenAI\", \"apiKey\": \"sk-pasted-by-hand-123456\"}}");
  store_.Load();
  EXPECT_EQ(ReadString(store_.Document()["brain"], "apiKey"), "sk-pasted-by-hand-123456");
  ASSERT_TRUE(store_.Save().ok());
  EXPECT_EQ(FileText().find("sk-pasted-by-hand"), std::string::npos);
  EXPECT_NE(FileText().find("\"apiKey\": \"dpapi:"), std::string::npos);
  TSettingsStore reader(path_);
  reader.Load();
  EXPECT_EQ(ReadString(reader.Document()["brain"], "apiKey"), "sk-pasted-by-hand-123456");
}

TEST_F(SettingsStoreTest, KeyThatCannotBeOpenedReadsEmptyAndIsToldOnce) {
  WriteConfig("{\"brain\": {\"apiKey\": \"dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAAq\"}, \"grounder\": {\"apiKey\": 5}}");
  const TSettingsLoad load = store_.Load();
  EXPECT_EQ(load.unreadableKeys, std::vector<std::string>{"brain"});
  EXPECT_EQ(ReadString(store_.Document()["brain"], "apiKey", "?"), "");
  EXPECT_EQ(ReadString(store_.Document()["grounder"], "apiKey", "?"), "?");  // mistyped stays mistyped
  const std::vector<std::string> notes = store_.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], UnreadableKeyNote("brain"));
  EXPECT_EQ(notes[0].find("AQAAANCM"), std::string::npos);
  // A reload of the unchanged file does not tell again.
  store_.Load();
  EXPECT_TRUE(store_.TakeNotes().empty());
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeProtectedLeavesTheSavedKeyInPlace) {
  store_.Load();
  ASSERT_TRUE(store_.Set("brain.apiKey", kBrainKey).ok());
  const std::string savedBrainKey = ReadString(Json::Parse(FileText()).value_or(Json())["brain"], "apiKey");
  ASSERT_TRUE(savedBrainKey.starts_with("dpapi:"));

  TSettingsStore store(path_);
  store.Load();
  store.UseKeyProtector([](std::string_view) -> Result<std::string> { return MakeError("protection is off"); });
  ASSERT_TRUE(store.Set("brain.apiKey", "sk-new-key-that-stays-in-memory").ok());
  ASSERT_TRUE(store.Set("grounder.apiKey", kGrounderKey).ok());
  EXPECT_EQ(ReadString(store.Document()["brain"], "apiKey"), "sk-new-key-that-stays-in-memory");

  // Neither key in clear; the brain's saved key is still there for the next start.
  const std::string text = FileText();
  EXPECT_EQ(text.find("sk-new-key"), std::string::npos);
  EXPECT_EQ(text.find(kGrounderKey), std::string::npos);
  TSettingsStore next(path_);
  next.Load();
  EXPECT_EQ(ReadString(next.Document()["brain"], "apiKey"), kBrainKey);
  EXPECT_EQ(ReadString(next.Document()["grounder"], "apiKey"), "");
  // Told once per role, whatever the number of saves.
  EXPECT_EQ(store.TakeNotes(), (std::vector<std::string>{UnprotectedKeyNote("brain"), UnprotectedKeyNote("grounder")}));
}

TEST_F(SettingsStoreTest, FileIsPrettyPrintedWithWindowsLineEnds) {
  store_.Load();
  ASSERT_TRUE(store_.Set("userNotes", "line one\nline two").ok());
  const std::string text = FileText();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_TRUE(text.starts_with("{\r\n  \"brain\": {\r\n    \"provider\": \"Internal\",\r\n"));
  EXPECT_TRUE(text.ends_with("}\r\n"));
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(text[at - 1], '\r') << "a line end without CR at " << at;
  }
  Result<Json> parsed = Json::Parse(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(ReadString(*parsed, "userNotes"), "line one\nline two");
  EXPECT_EQ(*parsed, store_.Document());  // no key to protect: the same document
}

TEST_F(SettingsStoreTest, ResetGivesANewDocumentAndLocalRoles) {
  WriteConfig("{\"autoConfirm\": true}");
  store_.Load();
  store_.Locality() = TRoleLocality{false, false};
  store_.Reset();
  EXPECT_EQ(store_.Document(), DefaultSettingsDocument());
  EXPECT_TRUE(store_.Locality().brainIsLocal);
  EXPECT_TRUE(store_.Locality().grounderIsLocal);
  // Reset changes memory only; the file waits for the next save.
  EXPECT_NE(FileText().find("autoConfirm"), std::string::npos);
}

