// The catalogue file and where its entries' files go on disk.
#include "models/catalogue.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "models/fit_fixture.h"

// UrlFileName keeps the last path segment and drops the query and fragment, so the slash inside
// "?path=/x/y.bin" does not move it. A trailing slash, "..", backslashes, a drive-style colon, a
// trailing dot or empty input give an empty name. Percent escapes stay undecoded.
TEST(Catalogue, FileNamesOfDownloadAddresses) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://huggingface.co/org/repo/resolve/main/Model-Q4_K_M.gguf", "Model-Q4_K_M.gguf"},
      {"https://host/a/model.gguf?download=true", "model.gguf"},
      {"https://host/a/model.gguf?path=/x/y.bin", "model.gguf"},
      {"https://host/a/model.gguf#part", "model.gguf"},
      {"model.gguf", "model.gguf"},
      {"https://host/a/", ""},
      {"https://host/a/..", ""},
      {"https://host/a/..%5c..%5cevil.exe", "..%5c..%5cevil.exe"},  // one plain (if odd) name
      {"https://host/a/..\\..\\evil.exe", ""},
      {"https://host/a/C:evil.exe", ""},
      {"https://host/a/name.", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlFileName(c.url), c.name);
  }
}

TEST(Catalogue, EntryFoldersAndMediaParts) {
  const std::string sep(1, PathSeparator());
  const Json entry = ParseJson(R"({"model": {"url": "https://h/r/Vision-7B.Q4_K_M.gguf?download=true"},
                                   "mmproj": {"url": "https://h/r/mmproj-Vision.gguf"}})");
  // The entry folder is the model file's name without the query and without its last extension:
  // "Vision-7B.Q4_K_M.gguf?download=true" gives "Vision-7B.Q4_K_M". The mmproj file goes inside
  // that folder.
  EXPECT_EQ(EntryFolder("models", entry), "models" + sep + "Vision-7B.Q4_K_M");
  EXPECT_EQ(PartTarget("models", entry, "mmproj"), "models" + sep + "Vision-7B.Q4_K_M" + sep + "mmproj-Vision.gguf");
  // A part key with no url object gives no target. With no model part, the entry folder is the
  // models folder itself. ".hidden" keeps its whole name, its only dot being first.
  EXPECT_EQ(PartTarget("models", entry, "files"), "");
  EXPECT_EQ(EntryFolder("models", ParseJson(R"({"files": []})")), "models");
  EXPECT_EQ(EntryFolder("models", ParseJson(R"({"model": {"url": "https://h/.hidden"}})")), "models" + sep + ".hidden");

  // Media files go to models/media/ROLE/NAME. A role of "..", a name holding "../" or a missing
  // name gives an empty path.
  EXPECT_EQ(MediaPartPath("models", ParseJson(R"({"role": "vae", "name": "ae.safetensors"})")),
            "models" + sep + "media" + sep + "vae" + sep + "ae.safetensors");
  EXPECT_EQ(MediaPartPath("models", ParseJson(R"({"role": "..", "name": "ae.safetensors"})")), "");
  EXPECT_EQ(MediaPartPath("models", ParseJson(R"({"role": "vae", "name": "../ae.safetensors"})")), "");
  EXPECT_EQ(MediaPartPath("models", ParseJson(R"({"role": "vae"})")), "");
}

TEST(Catalogue, ModelsFolderAndAddresses) {
  ScratchFolder program;
  const std::string standard = JoinPath(JoinPath(program.path(), "agent"), "model");
  // An empty modelsPath gives PROGRAM/agent/model and creates it. A set path is trimmed and used
  // only when the folder exists; otherwise the standard folder comes back.
  EXPECT_EQ(ModelsFolder(ParseJson(R"({"modelsPath": ""})"), program.path()), standard);
  EXPECT_TRUE(FolderExists(standard));
  const std::string own = JoinPath(program.path(), "own models");
  ASSERT_TRUE(MakeFolders(own).ok());
  Json settings = Json::MakeObject();
  settings["modelsPath"] = "  " + own + " ";
  EXPECT_EQ(ModelsFolder(settings, program.path()), own);
  settings["modelsPath"] = JoinPath(program.path(), "missing");
  EXPECT_EQ(ModelsFolder(settings, program.path()), standard);

  // The catalogue address is trimmed. A key that is present but empty gives an empty address,
  // while an absent key gives the built-in default.
  EXPECT_EQ(CatalogueURL(ParseJson(R"({"modelsURL": " http://127.0.0.1:9/m.json "})")), "http://127.0.0.1:9/m.json");
  EXPECT_EQ(CatalogueURL(ParseJson(R"({"modelsURL": ""})")), "");
  EXPECT_EQ(CatalogueURL(ParseJson("{}")), "https://download.quavel.ai/download/agent/models.json");
  EXPECT_EQ(UpdateURL(ParseJson("{}")), "https://download.quavel.ai/download/agent/update.json");
  // UpdateURL keeps the scheme, host and port of modelsURL and puts the fixed update path in place
  // of its path and query. An empty modelsURL gives no update address.
  EXPECT_EQ(UpdateURL(ParseJson(R"({"modelsURL": "http://127.0.0.1:9/mirror/m.json?x=1"})")),
            "http://127.0.0.1:9/download/agent/update.json");
  EXPECT_EQ(UpdateURL(ParseJson(R"({"modelsURL": ""})")), "");
}

TEST(Catalogue, LoadingAndWithdrawnEntries) {
  ScratchFolder folder;
  const std::string path = CataloguePath(folder.path());
  // LoadCatalogue fails on a missing file, on JSON that is not an object and on truncated JSON. A
  // version given as a string reads as -1.
  EXPECT_FALSE(LoadCatalogue(path).ok());
  ASSERT_TRUE(MakeFolders(ParentFolder(path)).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "[1, 2]").ok());
  EXPECT_FALSE(LoadCatalogue(path).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "{\"version\": 7, ").ok());
  EXPECT_FALSE(LoadCatalogue(path).ok());
  ASSERT_TRUE(WriteFileAtomic(path, "{\"version\": 7, \"brain\": []}").ok());
  const Result<Json> loaded = LoadCatalogue(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(CatalogueVersion(*loaded), 7);
  EXPECT_EQ(CatalogueVersion(ParseJson(R"({"version": "7"})")), -1);

  // Each expected value is the last dot-separated field read as a number, or 0 when that field is
  // not one.
  EXPECT_EQ(BuildNumberOf("0.4.2.117"), 117);
  EXPECT_EQ(BuildNumberOf("12"), 12);
  EXPECT_EQ(BuildNumberOf("0.1.0"), 0);
  EXPECT_EQ(BuildNumberOf("1.2.beta"), 0);

  struct Case {
    const char* entry;
    bool withdrawn;
  } cases[] = {
      {R"({"name": "a"})", false},
      {R"({"disabled": true})", true},
      {R"({"disabled": false})", false},
      {R"({"minBuild": 101})", true},
      {R"({"minBuild": 100})", false},
      {R"({"minBuild": "999"})", false},
  };
  // Against program build 100, an entry is withdrawn when disabled is true or an integer minBuild
  // is above 100. minBuild 100 and a string minBuild leave it in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(IsWithdrawn(ParseJson(c.entry), 100), c.withdrawn);
  }
}
