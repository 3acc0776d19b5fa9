#include "app/cli_rag.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "knowledge/embedder_standin.h"

namespace {

TEST(CliRag, AddThenSearchPrintsHitsBestFirst) {
  TEmbedderStandin embedder;
  const std::string index = JoinPath(embedder.Folder(), "rag.json");
  const std::string notes = JoinPath(embedder.Folder(), "notes.txt");
  ASSERT_TRUE(WriteFileAtomic(notes, "Save the picture with Ctrl+S\r\n\r\nPick a colour from the palette\n"
                                     "Undo a stroke with Ctrl+Z\n")
                  .ok());
  std::string out, err;
  EXPECT_EQ(RunRagCommand({"add", "--index", index, "--embedder", embedder.Address(), notes}, out, err), 0) << err;
  EXPECT_EQ(out, "indexed 3 line(s), 3 newly embedded\n");
  // Again: nothing new is embedded.
  out.clear();
  EXPECT_EQ(RunRagCommand({"add", "--index", index, "--embedder", embedder.Address(), notes}, out, err), 0) << err;
  EXPECT_EQ(out, "indexed 3 line(s), 0 newly embedded\n");
  EXPECT_EQ(embedder.Count(), 3u);

  out.clear();
  EXPECT_EQ(RunRagCommand({"search", "--index", index, "--embedder", embedder.Address(), "--top", "2",
                           "undo my last stroke"},
                          out, err),
            0)
      << err;
  const size_t tab = out.find('\t');
  ASSERT_NE(tab, std::string::npos) << out;
  EXPECT_EQ(out.substr(tab + 1, out.find('\n') - tab - 1), "Undo a stroke with Ctrl+Z");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(CliRag, BadCommandLinesAndADeadEmbedder) {
  TEmbedderStandin embedder;
  const std::string index = JoinPath(embedder.Folder(), "rag.json");
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{"remove"}, 2},
      {{"search", "--index", index, "q"}, 2},
      {{"search", "--index", index, "--embedder", embedder.Address(), "--top", "0", "q"}, 2},
      {{"add", "--index", index, "--embedder", embedder.Address()}, 2},
      {{"add", "--index", index, "--embedder", embedder.Address(), JoinPath(embedder.Folder(), "missing.txt")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    std::string out, err;
    EXPECT_EQ(RunRagCommand(c.args, out, err), c.code);
    EXPECT_FALSE(err.empty());
  }
  const std::string notes = JoinPath(embedder.Folder(), "notes.txt");
  ASSERT_TRUE(WriteFileAtomic(notes, "one line\n").ok());
  std::string out, err;
  ASSERT_EQ(RunRagCommand({"add", "--index", index, "--embedder", embedder.Address(), notes}, out, err), 0);
  embedder.Stop();
  EXPECT_EQ(RunRagCommand({"search", "--index", index, "--embedder", embedder.Address(), "one"}, out, err), 1);
  EXPECT_NE(err.find("did not answer"), std::string::npos);
}

}  // namespace
