// The file of the retrieval index (rag.json): {"model": ..., "spaces": [{"n":
// name, "items": [{"h": key as a signed 64-bit number, "t": text, "v": [numbers]}]}]}.
// The reader walks the bytes once and parses numbers straight into the space's
// vector block (no document tree per number); the writer prints each float in
// its shortest form that reads back to the same value. Pure functions, any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "knowledge/rag_space.h"

struct TRagFile {
  bool hasModel = false;
  std::string model;
  bool spacesIsArray = false;
  std::map<std::string, TRagSpace> spaces;
};

// Fails with a reason when the text is not well-formed JSON of this shape's
// kinds (a value of an unknown key is checked and skipped).
Result<TRagFile> ParseRagFile(std::string_view text);

std::string RagFileText(const std::string& model, const std::map<std::string, TRagSpace>& spaces);
