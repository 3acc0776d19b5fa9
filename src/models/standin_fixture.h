// Test support: model files for the model-server stand-in program, which
// plays llama-server under our supervisor (natively, and as an .exe under
// Wine). Each model file has its scenario beside it ("<model>.scenario.json"),
// so the command line stays exactly the one the supervisor builds. Test thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "base/scratch_folder.h"
#include "models/llama_server.h"
#include "model_server/test_support.h"

class StandinModels {
 public:
  // The stand-in program built beside the test program.
  const std::string exe = SiblingProgramPath("model-server-standin");

  const std::string& Folder() const { return folder_.path(); }
  std::string Path(const std::string& name) const { return JoinPath(folder_.path(), name); }

  // A model file (any bytes do) whose server follows `scenarioJson`.
  std::string Model(const std::string& name, const std::string& scenarioJson, size_t bytes = 16) const {
    const std::string path = Path(name);
    EXPECT_TRUE(MakeFolders(ParentFolder(path)).ok());
    EXPECT_TRUE(WriteFileAtomic(path, std::string(bytes, 'm')).ok());
    SetScenario(path, scenarioJson);
    return path;
  }
  // The scenario the next start of this model's server follows.
  static void SetScenario(const std::string& model, const std::string& scenarioJson) {
    Status written = WriteFileAtomic(model + ".scenario.json", scenarioJson);
    EXPECT_TRUE(written.ok()) << written.error();
  }

 private:
  ScratchFolder folder_;
};

// Waits until the server's process has ended; the bound only catches a hang.
inline bool WaitUntilEnded(const TLlamaServer& server) {
  return WaitFor([&] { return !server.IsRunning(); }, 60'000);
}
