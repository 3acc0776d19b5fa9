// The capability report over a handful of machines, the page's rows, the
// notices about a slow or too small machine, and the statistics' facts.
#include "models/capability_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "models/fit_fixture.h"

namespace {

// This must match kBuiltInGraphics in the report code exactly.
const std::string kBuiltIn =
    "this PC has no graphics card of its own: it runs on the built-in graphics, which shares the main memory and is "
    "far slower than a graphics card";
// This must match the shared tail that SlowBrainNotice appends, including the key page constant.
const std::string kCommon =
    " The first step is the slowest — it can take a few minutes — and the next ones are quicker. The percentage under "
    "the chat shows it is working. For speed on any computer, you can use an online model instead: NVIDIA, with a "
    "free key from https://build.nvidia.com/ (it sees your screen, so it is not private). [[nvidia]]";

// ASSERT_EQ stops before the loop can index past the shorter vector. SCOPED_TRACE names the row in
// any failure.
void ExpectRows(const TCapReport& report, const std::vector<CapRow>& expected) {
  ASSERT_EQ(report.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(report[i].Name, expected[i].Name);
    EXPECT_EQ(report[i].Band, expected[i].Band);
    EXPECT_EQ(report[i].Note, expected[i].Note);
  }
}

}  // namespace

// The numbers in the expected notes come from the fixture catalogue. The 16 GB and 24 GB cards
// together pin the brain's fullVRAM between 16.5 and 24.5: the first gives "part of the model" and
// the second gives "good".
TEST(CapReport, LocalBrainOnSeveralMachines) {
  const Json catalogue = ParseJson(kFitCatalogue);
  const char* thinking = "Thinking (the agent itself)";
  const char* hearing = "Hearing music and sounds";
  const CapRow voice{"Voice typing", kBandGood, ""};
  struct Case {
    const char* what;
    FitContext fit;
    std::vector<CapRow> rows;
  } cases[] = {
      {"8 GB, no graphics card",
       Machine(8, 0),
       {{thinking, kBandSlow,
         "most of the model runs on the processor -- it works, but VERY slowly: on a laptop with a 4 GB card a simple "
         "reply took 5 to 7 minutes, and a task takes far longer (0 GB of graphics memory)"},
        voice,
        {hearing, kBandSlow, "the 2.6 GB model would run on the processor -- it works, but a short clip takes minutes"},
        {"Making pictures", kBandNo, "needs a 6 GB graphics card, this PC offers 0 GB"},
        {"Making videos", kBandNo, "needs a 8 GB graphics card, this PC offers 0 GB"}}},
      {"16 GB and an 8 GB card",
       Machine(16, 8),
       {{thinking, kBandSlow,
         "much of the model runs on the processor -- it works, but slowly: expect a minute or more for each step (8 GB "
         "of graphics memory)"},
        voice,
        {hearing, kBandGood, ""},
        {"Making pictures", kBandGood, ""},
        {"Making videos", kBandGood, ""}}},
      {"32 GB and a 16 GB card",
       Machine(32, 16),
       {{thinking, kBandSlow,
         "part of the model runs on the processor -- it works, but each step takes about 20 to 30 seconds instead of "
         "about 10 (16 GB of graphics memory)"},
        voice,
        {hearing, kBandGood, ""},
        {"Making pictures", kBandGood, ""},
        {"Making videos", kBandGood, ""}}},
      {"32 GB and a 24 GB card", Machine(32, 24),
       {{thinking, kBandGood, ""}, voice, {hearing, kBandGood, ""}, {"Making pictures", kBandGood, ""},
        {"Making videos", kBandGood, ""}}},
      {"32 GB and integrated graphics",
       Machine(32, 8, true),
       {{thinking, kBandSlow,
         kBuiltIn + " -- it works, but VERY slowly: on one such PC the first step had not finished after 7 minutes"},
        voice,
        {hearing, kBandSlow, kBuiltIn},
        {"Making pictures", kBandSlow, kBuiltIn},
        {"Making videos", kBandSlow, kBuiltIn}}},
      {"below the minimum",
       Machine(4, 0),
       {{thinking, kBandNo,
         "needs at least 16 GB of memory and a graphics card with at least 2 GB (this PC: 4 GB and 0 GB). Below that a "
         "single reply takes many minutes"},
        voice,
        {hearing, kBandNo, "needs 8 GB of memory, this PC has 4"},
        {"Making pictures", kBandNo, "needs a 6 GB graphics card, this PC offers 0 GB"},
        {"Making videos", kBandNo, "needs a 8 GB graphics card, this PC offers 0 GB"}}},
  };
  // The trace carries the machine's label, so a failure names both the case and the row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRows(BuildCapReport(&catalogue, true, "Internal", c.fit), c.rows);
  }
}

// An online brain is good even on a 4 GB machine without a card, and it is never counted as
// impossible.
TEST(CapReport, OnlineBrainAndMissingCatalogue) {
  const Json catalogue = ParseJson(kFitCatalogue);
  const TCapReport online = BuildCapReport(&catalogue, false, "NVIDIA", Machine(4, 0));
  EXPECT_EQ(online[0].Band, kBandGood);
  EXPECT_EQ(online[0].Note, "handled by NVIDIA, not by this computer");
  EXPECT_FALSE(BrainImpossible(online));
  EXPECT_EQ(BuildCapReport(&catalogue, false, " ", Machine(4, 0))[0].Note,
            "handled by the model you chose, not by this computer");

  // Without a catalogue a local brain cannot run, and only the two fixed rows remain.
  const TCapReport missing = BuildCapReport(nullptr, true, "", Machine(64, 24));
  // Even 64 GB and a 24 GB card give "no" without a catalogue, because there is no entry to
  // choose. With no roles to report, only the two fixed rows remain.
  ExpectRows(missing, {{"Thinking (the agent itself)", kBandNo,
                        "needs at least 16 GB of memory and a graphics card with at least 2 GB (this PC: 64 GB and 24 "
                        "GB). Below that a single reply takes many minutes"},
                       {"Voice typing", kBandGood, ""}});
  EXPECT_TRUE(BrainImpossible(missing));
  EXPECT_TRUE(HasNonGoodRow(missing));
  // This machine gets all five rows good, so there is nothing worth showing.
  EXPECT_FALSE(HasNonGoodRow(BuildCapReport(&catalogue, true, "", Machine(32, 24))));

  // Integrated graphics still produces all five rows. The first is "slow", mapped through
  // BandName.
  const Json rows = MachineReportRows(BuildCapReport(&catalogue, true, "", Machine(32, 8, true)));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.At(0)["band"].AsString(), "slow");
  // Comparing whole objects also proves that there are no extra keys and that the empty note is
  // kept.
  EXPECT_EQ(rows.At(1), ParseJson(R"({"name": "Voice typing", "band": "good", "note": ""})"));
  EXPECT_EQ(MachineReportRows(missing).At(0)["band"].AsString(), "no");
}

// A 4 GB machine gets the notice and 8 GB does not, so the fixture's least demanding brain fits
// somewhere between.
TEST(Notices, BelowMinimumAndSlowBrain) {
  const Json catalogue = ParseJson(kFitCatalogue);
  EXPECT_EQ(BelowMinimumNotice(&catalogue, Machine(4, 0)),
            "This PC is below what the local models need — even the smallest does not fit its memory. It may answer "
            "very slowly, or not at all. An online model is the dependable choice here; it needs an API key, which "
            "you can paste in Settings. [[settings]]");
  EXPECT_EQ(BelowMinimumNotice(&catalogue, Machine(8, 0)), "");

  const std::string processor =
      "This computer's graphics card cannot hold any of the brain, so it runs on the processor and every step is slow." +
      kCommon;
  const std::string builtIn =
      "This computer has no graphics card of its own, so the brain runs on the built-in graphics and every step is "
      "slow." + kCommon;
  // The cases reach every branch of SlowBrainNotice: full offload, none, partial, integrated
  // graphics before the validity checks, and each kind of malformed text.
  struct Case {
    const char* offload;
    FitContext fit;
    std::string notice;
  } cases[] = {
      {"29/29", Machine(16, 8), ""},
      {"0/29", Machine(16, 4), processor},
      {"12/29", Machine(16, 4),
       "Only 12 of the brain's 29 layers fit on this computer's graphics card (4 GB); the rest runs on the processor, "
       "so it is slow here." + kCommon},
      {"12/29", Machine(32, 8, true), builtIn},
      {"29/29", Machine(32, 8, true), builtIn},
      {"0/29", Machine(32, 8, true), processor},
      {"?/29", Machine(16, 4), ""},
      {"3/0", Machine(16, 4), ""},
      {"30/29", Machine(16, 4), ""},
      {"", Machine(16, 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offload);
    EXPECT_EQ(SlowBrainNotice(c.offload, c.fit.machine), c.notice);
  }
}

// With 16 GB and an 8 GB card, the thinking band is "slow", as in the matching report case. The
// statistics keep the band but not the note.
TEST(HardwareFacts, MachineModelsAndReport) {
  const Json catalogue = ParseJson(kFitCatalogue);
  MachineFacts facts = DescribedMachine(16, 8, false);
  facts.cpuName = "Test CPU 9000";
  facts.windowsBuild = "22631 23H2";
  const FitContext fit{MachineMeasures(facts), 100};
  const Json settings = ParseJson(R"({
      "brain": {"provider": "Internal", "model": "Mid", "reasoning": "auto"},
      "audio": {"model": "Ears"},
      "transcribe": {"provider": "Internal", "model": "Whisper base"},
      "embedder": {"provider": "OpenAI", "model": "text-embedding-3-small"}})");
  EXPECT_EQ(HardwareFacts(settings, &catalogue, fit), ParseJson(R"J({
      "ramGB": 16, "vramGB": 8, "gpu": "Graphics card", "cpu": "Test CPU 9000", "windows": "22631 23H2",
      "setup": {"brain": "Mid", "audio": "Ears", "transcribe": "Whisper base", "embedder": "OpenAI",
                "reasoning": "auto"},
      "report": {"Thinking (the agent itself)": "slow", "Voice typing": "good", "Hearing music and sounds": "good",
                 "Making pictures": "good", "Making videos": "good"}})J"));
  // Settings that name only an online provider for the brain give that provider as its setup and a
  // good thinking band.
  const Json online = HardwareFacts(ParseJson(R"({"brain": {"provider": "Gemini"}})"), &catalogue, fit);
  EXPECT_EQ(online["setup"]["brain"].AsString(), "Gemini");
  EXPECT_EQ(online["report"]["Thinking (the agent itself)"].AsString(), "good");
}
