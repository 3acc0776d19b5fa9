// The choice of a catalogue entry per machine, the switch away from models
// that are withdrawn or do not suit the machine, and the context limits.
#include "models/model_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "models/catalogue.h"
#include "models/fit_fixture.h"

namespace {

// Names the chosen entry, or "(none)" when the role has none, and hands back the fit quality when
// a pointer is given.
std::string ChosenName(const Json& catalogue, std::string_view role, const FitContext& fit, int* quality = nullptr) {
  const EntryChoice choice = ChooseEntry(&catalogue, role, fit);
  if (quality) *quality = choice.fitQuality;
  return choice.entry ? EntryName(*choice.entry) : "(none)";
}

}  // namespace

// Each machine runs over the shared fixture catalogue. LastFitQuality is checked too, because
// every ChooseEntry call records its quality there.
TEST(ChooseEntry, MachinesOverTheFixtureCatalogue) {
  const Json catalogue = ParseJson(kFitCatalogue);
  struct Case {
    const char* what;
    FitContext fit;
    const char* brain;
    int quality;
  } cases[] = {
      {"8 GB, no graphics card", Machine(8, 0), "Small", kFitGood},
      {"16 GB and an 8 GB card", Machine(16, 8), "Mid", kFitGood},
      {"32 GB and a 16 GB card", Machine(32, 16), "Big", kFitGood},
      {"32 GB and integrated graphics counting 8 GB", Machine(32, 8, true), "Mid", kFitGood},
      {"below every minimum: the least demanding", Machine(4, 0), "Small", kFitBelowMinimum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int quality = -1;
    EXPECT_EQ(ChosenName(catalogue, "brain", c.fit, &quality), c.brain);
    EXPECT_EQ(quality, c.quality);
    EXPECT_EQ(LastFitQuality(), c.quality);
  }
}

// Each case puts its entries under one role of a fresh catalogue, so the order within the array
// decides ties and which candidate is found first.
TEST(ChooseEntry, BudgetAndTieBreaks) {
  struct Case {
    const char* what;
    const char* role;
    // JSON array text placed under the role. "Video" reaches the video rule because the role is
    // compared without case.
    const char* entries;
    FitContext fit;
    const char* chosen;
    int quality;
  } cases[] = {
      {"with 4 GB of graphics memory a 6 GB model is inside the 6.6 GB budget", "brain",
       R"([{"name": "Six", "minRAM": 8, "model": {"size": 6000000000}},
           {"name": "Three", "minRAM": 8, "model": {"size": 3000000000}}])",
       Machine(16, 4), "Six", kFitGood},
      {"the first inside the budget wins over the first that fits memory", "brain",
       R"([{"name": "Seven", "minRAM": 8, "model": {"size": 7000000000}},
           {"name": "Six", "minRAM": 8, "model": {"size": 6000000000}}])",
       Machine(16, 4), "Six", kFitGood},
      {"none inside the budget: the first that fits memory", "brain",
       R"([{"name": "Seven", "minRAM": 8, "model": {"size": 7000000000}},
           {"name": "Eight", "minRAM": 8, "model": {"size": 8000000000}}])",
       Machine(16, 4), "Seven", kFitMemoryOnly},
      {"the size counts the projector and the media parts", "image",
       R"([{"name": "Parts", "files": [{"size": 4000000000}, {"size": 3000000000}]},
           {"name": "Lean", "model": {"size": 4000000000}, "mmproj": {"size": 2000000000}}])",
       Machine(16, 0), "Lean", kFitGood},
      {"a video model is chosen even above the budget", "Video",
       R"([{"name": "Huge", "minVRAM": 8, "files": [{"size": 20000000000}]}])", Machine(32, 8), "Huge", kFitGood},
      {"the same model for pictures only fits memory", "image",
       R"([{"name": "Huge", "minVRAM": 8, "files": [{"size": 20000000000}]}])", Machine(32, 8), "Huge",
       kFitMemoryOnly},
      {"below the minimums the later of two equal sizes is taken", "brain",
       R"([{"name": "First", "minRAM": 64, "model": {"size": 5}}, {"name": "Second", "minRAM": 64, "model": {"size": 5}}])",
       Machine(8, 0), "Second", kFitBelowMinimum},
      {"below the minimums a later larger one is not", "brain",
       R"([{"name": "First", "minRAM": 64, "model": {"size": 4}}, {"name": "Second", "minRAM": 64, "model": {"size": 5}}])",
       Machine(8, 0), "First", kFitBelowMinimum},
      {"below the minimums the lowest memory minimum wins", "brain",
       R"([{"name": "First", "minRAM": 64, "model": {"size": 1}}, {"name": "Second", "minRAM": 48, "model": {"size": 9}}])",
       Machine(8, 0), "Second", kFitBelowMinimum},
      {"graphics memory is whole GB, rounded down", "brain",
       R"([{"name": "Needs8", "minVRAM": 8}, {"name": "Rest"}])", Machine(16, 7.9), "Rest", kFitGood},
      {"met requirements are taken whatever the size", "brain",
       R"([{"name": "Pair", "requires": [{"ram": 64, "vram": 24}, {"ram": 16, "vram": 8}], "model": {"size": 90000000000}},
           {"name": "Plain"}])",
       Machine(16, 8), "Pair", kFitGood},
      {"unmet requirements skip the entry even when its minimums pass", "brain",
       R"([{"name": "Pair", "requires": [{"ram": 64, "vram": 24}]}, {"name": "Plain"}])", Machine(16, 8), "Plain",
       kFitGood},
      {"withdrawn for a newer build", "brain",
       R"([{"name": "Future", "minBuild": 101}, {"name": "Now", "minBuild": 100}])", Machine(16, 8, false, 100), "Now",
       kFitGood},
      {"an empty role has no entry", "brain", "[]", Machine(16, 8), "(none)", kFitBelowMinimum},
  };
  // Tracing "graphics memory is whole GB": Machine(16, 7.9) counts 7 GB, so 7 < 8 skips Needs8,
  // and Rest, with no minimums and no size, lands inside the budget. In "unmet requirements", Pair
  // has requires and is skipped before its absent minimums are looked at.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json catalogue = Json::MakeObject();
    // The two "Huge" cases differ only by role. As video, the 20 GB size ignores the budget; as
    // image, it only fits memory.
    catalogue[c.role] = ParseJson(c.entries);
    int quality = -1;
    // Below the minimums, equal minRAM 64 and equal size 5 let Second replace First. A larger
    // Second (5 > 4) does not, and a lower minRAM of 48 wins despite size 9.
    EXPECT_EQ(ChosenName(catalogue, c.role, c.fit, &quality), c.chosen);
    EXPECT_EQ(quality, c.quality);
  }
  // A null catalogue gives no entries, so the choice is empty.
  EXPECT_EQ(ChooseEntry(nullptr, "brain", Machine(16, 8)).entry, nullptr);
}

// Against one pair {ram 32, vram 12}: 31.2 >= 31 with 11.6 >= 11.5 passes, and 11.4 fails on
// graphics memory. 30.9 fails on memory even with 16 GB, and exactly 11.5 passes because the bound
// is inclusive.
TEST(MeetsRequires, OneGigabyteOfMemoryAndHalfOfGraphicsMemoryTolerance) {
  const Json entry = ParseJson(R"({"requires": [{"ram": 32, "vram": 12}]})");
  struct Case {
    double ram;
    double vram;
    bool met;
  } cases[] = {{31.2, 11.6, true}, {31.2, 11.4, false}, {30.9, 16, false}, {64, 11.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ram) + " GB, " + std::to_string(c.vram) + " GB");
    const RequiresCheck check = MeetsRequires(entry, Machine(c.ram, c.vram).machine);
    EXPECT_TRUE(check.hasRequires);
    EXPECT_EQ(check.met, c.met);
  }
  // With no "requires" field hasRequires is false, so ChooseEntry goes on to test the minimums.
  const RequiresCheck none = MeetsRequires(ParseJson(R"({"name": "x"})"), Machine(64, 24).machine);
  EXPECT_FALSE(none.hasRequires);
  EXPECT_FALSE(none.met);
  // Absent numbers count as 0.
  EXPECT_TRUE(MeetsRequires(ParseJson(R"({"requires": [{}]})"), Machine(4, 0).machine).met);
}

// "  big " is trimmed and matched without case. An empty or unknown name yields the 16 GB / 8 GB
// choice, Mid.
TEST(FindEntry, ByNameElseTheChoice) {
  const Json catalogue = ParseJson(kFitCatalogue);
  const FitContext fit = Machine(16, 8);
  EXPECT_EQ(EntryName(*FindEntry(&catalogue, "brain", "  big ", fit)), "Big");
  EXPECT_EQ(EntryName(*FindEntry(&catalogue, "brain", "", fit)), "Mid");
  EXPECT_EQ(EntryName(*FindEntry(&catalogue, "brain", "no such model", fit)), "Mid");
  EXPECT_EQ(FindEntryByName(&catalogue, "brain", "no such model", 100), nullptr);
  EXPECT_EQ(FindEntryByName(&catalogue, "brain", "Gone", 100), nullptr);  // withdrawn
  // Names are looked up only in the given role's array.
  EXPECT_EQ(FindEntryByName(&catalogue, "grounder", "Big", 100), nullptr);
}

// On 16 GB and 8 GB, Demanding's pair is unmet and Retired and Later are withdrawn. Steady is
// therefore the first entry to fit and serves as the replacement.
TEST(ResolveRoleEntry, SwitchesAndWhatTheUserIsTold) {
  const char* catalogueText = R"({"brain": [
      {"name": "Demanding", "requires": [{"ram": 32, "vram": 12}]},
      {"name": "Retired", "disabled": true},
      {"name": "Later", "minBuild": 200},
      {"name": "Steady", "minRAM": 8},
      {"name": "Floor", "minRAM": 2}]})";
  // On 1 GB nothing passes. The least demanding is Demanding itself (no minRAM counts as 0) and is
  // below-minimum, so it stays without a note.
  const Json catalogue = ParseJson(catalogueText);
  struct Case {
    const char* what;
    const char* settings;
    FitContext fit;
    const char* entry;
    const char* settingsAfter;
    const char* note;
  } cases[] = {
      {"a disabled model", R"({"model": "retired"})", Machine(16, 8), "Steady", R"({"model":"Steady"})",
       "\"Retired\" is no longer recommended — switching to \"Steady\"."},
      {"a model for a newer build", R"({"model": "Later"})", Machine(16, 8), "Steady", R"({"model":"Steady"})",
       "\"Later\" is no longer recommended — switching to \"Steady\"."},
      {"requirements not met", R"({"model": "Demanding"})", Machine(16, 8), "Steady",
       R"({"model":"Steady","movedFrom":"Demanding"})",
       "\"Demanding\" does not run well on this computer — switching to \"Steady\", which does. You can change it in "
       "Settings."},
      {"picked again after the switch", R"({"model": "Demanding", "movedFrom": "demanding"})", Machine(16, 8),
       "Demanding", R"({"model":"Demanding","movedFrom":"demanding"})", ""},
      {"requirements met", R"({"model": "Demanding"})", Machine(32, 12), "Demanding", R"({"model":"Demanding"})", ""},
      {"nothing better on a machine below the minimums", R"({"model": "Demanding"})", Machine(1, 0), "Demanding",
       R"({"model":"Demanding"})", ""},
      {"a name the catalogue does not know", R"({"model": "C:\\models\\own.gguf"})", Machine(16, 8), "Steady",
       R"({"model":"C:\\models\\own.gguf"})", ""},
      {"no model set", R"({})", Machine(16, 8), "Steady", R"({})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json settings = ParseJson(c.settings);
    std::vector<std::string> notes;
    // The poster collects notes: a switch posts one, and every other case none.
    const Json* entry =
        ResolveRoleEntry(&catalogue, settings, "brain", c.fit, [&](const std::string& note) { notes.push_back(note); });
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(EntryName(*entry), c.entry);
    // An unknown name, or no model at all, leaves the settings as given. Only switches rewrite
    // "model", plus "movedFrom" for unmet requirements.
    EXPECT_EQ(settings, ParseJson(c.settingsAfter));
    EXPECT_EQ(notes.empty() ? "" : notes[0], c.note);
    EXPECT_LE(notes.size(), 1u);
  }
}

// The default is 32768 throughout. ctx 0 takes it, 2000 is raised to 4096, and 65536 is capped at
// 40960. Entry args replace "--old", an entry without args leaves them empty, and maxCtx 2048
// still ends at ctx 4096.
TEST(ApplyEntryLimits, ContextBetween4096AndTheModelsLimit) {
  struct Case {
    const char* entry;
    const char* settings;
    int64_t maxCtx;
    int64_t ctx;
    const char* args;
  } cases[] = {
      {R"({"maxCtx": 40960})", R"({"ctx": 0})", 40960, 32768, ""},
      {R"({"maxCtx": 40960})", R"({"ctx": 2000})", 40960, 4096, ""},
      {R"({"maxCtx": 40960})", R"({"ctx": 65536})", 40960, 40960, ""},
      {R"({"maxCtx": 40960, "args": "--jinja"})", R"({"ctx": 16384, "args": "--old"})", 40960, 16384, "--jinja"},
      {R"({})", R"({"args": "--old"})", 32768, 32768, ""},
      {R"({"maxCtx": 2048})", R"({})", 2048, 4096, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.settings);
    const Json entry = ParseJson(c.entry);
    Json settings = ParseJson(c.settings);
    ApplyEntryLimits(&settings, &entry, 32768);
    EXPECT_EQ(settings["maxCtx"].AsInt(), c.maxCtx);
    EXPECT_EQ(settings["ctx"].AsInt(), c.ctx);
    EXPECT_EQ(settings["args"].AsString(), c.args);
  }
  // A null entry changes nothing, not even an out-of-range ctx of 5.
  Json untouched = ParseJson(R"({"ctx": 5})");
  ApplyEntryLimits(&untouched, nullptr, 32768);
  EXPECT_EQ(untouched, ParseJson(R"({"ctx": 5})"));
}

// " internal " counts as local once trimmed. Gone is withdrawn and becomes Mid with one note, and
// ctx 0 takes the brain default of 32768. The grounder has no model, so its choice brings maxCtx
// 16384 and "--pointer", and ctx takes the grounder default of 8192.
TEST(ChooseRoleModels, LocalRolesOnlyAndReportsAChange) {
  const Json catalogue = ParseJson(kFitCatalogue);
  const FitContext fit = Machine(16, 8);
  Json settings = ParseJson(R"({
      "brain": {"provider": " internal ", "model": "Gone", "ctx": 0},
      "grounder": {"provider": "Internal"},
      "grounderSameAsBrain": false})");
  std::vector<std::string> notes;
  const auto post = [&](const std::string& note) { notes.push_back(note); };
  EXPECT_TRUE(ChooseRoleModels(settings, &catalogue, fit, post));
  EXPECT_EQ(settings["brain"], ParseJson(R"({"provider": " internal ", "model": "Mid", "ctx": 32768,
                                             "maxCtx": 32768, "args": ""})"));
  EXPECT_EQ(settings["grounder"], ParseJson(R"({"provider": "Internal", "maxCtx": 16384, "args": "--pointer",
                                                "ctx": 8192})"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "\"Gone\" is no longer recommended — switching to \"Mid\".");
  // Run again: nothing left to change.
  EXPECT_FALSE(ChooseRoleModels(settings, &catalogue, fit, post));

  // An online brain is left alone even with a withdrawn model, and a grounder sharing the brain is
  // skipped. A brain given as a string is no role object.
  struct Case {
    const char* what;
    const char* settings;
  } untouched[] = {
      {"online brain and a grounder that shares it",
       R"({"brain": {"provider": "NVIDIA", "model": "Gone"}, "grounder": {"provider": "Internal"},
           "grounderSameAsBrain": true})"},
      {"no role objects", R"({"brain": "Internal"})"},
  };
  for (const Case& c : untouched) {
    SCOPED_TRACE(c.what);
    Json document = ParseJson(c.settings);
    EXPECT_FALSE(ChooseRoleModels(document, &catalogue, fit, post));
    EXPECT_EQ(document, ParseJson(c.settings));
  }
  Json document = ParseJson(R"({"brain": {"provider": "Internal", "model": "Gone"}})");
  EXPECT_FALSE(ChooseRoleModels(document, nullptr, fit, post));  // no catalogue: no switching
}

// MinVramOf and SmallestModel skip withdrawn entries. Image reports 0 because no image entry's
// model and mmproj sizes add up to a byte.
TEST(ModelChoice, SmallestAndThinking) {
  const Json catalogue = ParseJson(kFitCatalogue);
  EXPECT_EQ(MinVramOf(&catalogue, "video", 100), 8);
  EXPECT_EQ(MinVramOf(&catalogue, "brain", 100), 0);  // "Small" names none
  EXPECT_EQ(MinVramOf(&catalogue, "nothing", 100), 0);
  const SmallestModelSize audio = SmallestModel(&catalogue, "audio", 100);
  EXPECT_DOUBLE_EQ(audio.sizeGB, 2.6);
  EXPECT_EQ(audio.minRAM, 8);
  EXPECT_DOUBLE_EQ(SmallestModel(&catalogue, "brain", 100).sizeGB, 2.5);  // "Gone" (1 byte) is withdrawn
  EXPECT_DOUBLE_EQ(SmallestModel(&catalogue, "image", 100).sizeGB, 0);

  struct Case {
    const char* settings;
    FitContext fit;
    bool visible;
  } cases[] = {
      {R"({"brain": {"provider": "Internal", "model": "Small"}})", Machine(16, 8), true},
      {R"({"brain": {"provider": "Internal", "model": "Mid"}})", Machine(16, 8), false},
      {R"({"brain": {"provider": "Internal"}})", Machine(8, 0), true},  // the choice: Small
      {R"({"brain": {"provider": "OpenAI", "model": "Mid"}})", Machine(16, 8), true},
  };
  // Per the expected results, Small has a thinking mode and Mid has none; with no model on 8 GB
  // the choice is Small. An online brain is visible; a null catalogue finds no entry, so the
  // selector is hidden.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(ThinkVisible(ParseJson(c.settings), &catalogue, c.fit), c.visible);
  }
  EXPECT_FALSE(ThinkVisible(ParseJson(R"({"brain": {"provider": "Internal"}})"), nullptr, Machine(16, 8)));
}
