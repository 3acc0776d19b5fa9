// The catalogue that ships in the agent folder: it loads, every role the
// program uses offers a model, and every file is fetched over HTTPS with a
// well-formed digest where one is given.
#include <gtest/gtest.h>

#include <set>

#include "models/catalogue.h"

namespace {

bool IsDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// A downloadable part: an HTTPS address naming a plain file, a size that is
// a number, and no digest or a whole one.
void CheckPart(const Json& part) {
  const std::string url = part["url"].AsString();
  EXPECT_TRUE(url.rfind("https://", 0) == 0) << url;
  EXPECT_NE(UrlFileName(url), "") << url;
  EXPECT_TRUE(part["size"].IsInt()) << url;
  EXPECT_GE(part["size"].AsInt(-1), 0) << url;
  const std::string digest = part["sha256"].AsString();
  EXPECT_TRUE(digest.empty() || IsDigest(digest)) << url << " " << digest;
}

}  // namespace

TEST(ShippedCatalogue, EveryRoleHasUsableEntries) {
  const Result<Json> catalogue = LoadCatalogue(std::string(AGENT_DATA_DIR) + "/models.json");
  ASSERT_TRUE(catalogue.ok()) << catalogue.error();
  EXPECT_GE(CatalogueVersion(*catalogue), 1);
  for (const char* role : {"brain", "grounder", "audio", "transcribe", "embed", "image", "video"}) {
    SCOPED_TRACE(role);
    const Json* entries = RoleEntries(&*catalogue, role);
    ASSERT_NE(entries, nullptr);
    int offered = 0;
    std::set<std::string> names;
    for (const Json& entry : entries->GetItems()) {
      const std::string name = EntryName(entry);
      SCOPED_TRACE(name);
      EXPECT_FALSE(name.empty());
      EXPECT_TRUE(names.insert(name).second) << "two entries named " << name;
      if (!IsWithdrawn(entry, 1)) ++offered;
      for (const char* part : {"model", "mmproj"}) {
        if (entry.Has(part)) CheckPart(entry[part]);
      }
      if (entry.Has("files")) {
        ASSERT_TRUE(entry["files"].IsArray());
        for (const Json& file : entry["files"].GetItems()) {
          CheckPart(file);
          EXPECT_NE(MediaPartPath("m", file), "") << file.Dump();
        }
      }
      const bool media = std::string_view(role) == "image" || std::string_view(role) == "video";
      // The roles of a server or runner need a model file; the media roles their parts.
      EXPECT_TRUE(media ? entry["files"].size() > 0 : entry.Has("model"));
    }
    EXPECT_GT(offered, 0);
  }
}
