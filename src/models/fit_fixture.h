// Tests only: machines described by their sizes, and a small catalogue whose
// entries cover the choice rules (minimums, the budget, withdrawn entries,
// media roles).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "models/model_choice.h"

inline Json ParseJson(std::string_view text) {
  Result<Json> parsed = Json::Parse(text);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? std::move(*parsed) : Json();
}

inline FitContext Machine(double ramGiB, double vramGiB, bool integrated = false, int64_t build = 100) {
  return FitContext{MachineMeasures(DescribedMachine(ramGiB, vramGiB, integrated)), build};
}

// Brain entries from the most to the least demanding, a withdrawn one, and
// media roles with sizes and minimums.
inline const char* kFitCatalogue = R"({
  "version": 3,
  "brain": [
    {"name": "Big", "minRAM": 32, "minVRAM": 12, "fullVRAM": 20,
     "model": {"url": "https://models.test/big/Big-Q4.gguf", "size": 14000000000}},
    {"name": "Mid", "minRAM": 16, "minVRAM": 6, "fullVRAM": 9,
     "model": {"url": "https://models.test/mid/Mid-Q4.gguf", "size": 5000000000},
     "mmproj": {"url": "https://models.test/mid/mmproj-Mid.gguf", "size": 1000000000}},
    {"name": "Gone", "disabled": true, "minRAM": 1, "model": {"url": "https://models.test/gone.gguf", "size": 1}},
    {"name": "Small", "minRAM": 8, "fullVRAM": 5, "thinking": true,
     "model": {"url": "https://models.test/small/Small-Q4.gguf", "size": 2500000000}}
  ],
  "grounder": [
    {"name": "Pointer", "minRAM": 8, "maxCtx": 16384, "args": "--pointer",
     "model": {"url": "https://models.test/pointer/Pointer.gguf", "size": 3000000000},
     "mmproj": {"url": "https://models.test/pointer/mmproj-Pointer.gguf", "size": 600000000}}
  ],
  "audio": [
    {"name": "Ears", "minRAM": 8, "model": {"url": "https://models.test/Ears.gguf", "size": 2000000000},
     "mmproj": {"url": "https://models.test/Ears-mmproj.gguf", "size": 600000000}}
  ],
  "image": [{"name": "Painter", "minVRAM": 6, "files": []}],
  "video": [{"name": "Filmer", "minVRAM": 8, "files": []}]
})";
