// The "generate" task hook: turns the brain's request for a picture or a
// video into one generator run — the model from the catalogue and the media
// settings, the size from the settings and the request's shape words, the
// reference pictures and sound, the output file in the user's Pictures or
// Videos folder — and says what happened in the texts the brain and the user
// read. OnGenerate runs on the task thread; everything it needs of the main
// thread (settings, downloads, the page) comes through TGenerateContext,
// whose hooks hand themselves over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "models/machine.h"
#include "models/sd_runner.h"

// What the request's value says about the shape.
struct TMediaShape {
  int ratioW = 0;  // from "16:9"; 0 when none
  int ratioH = 0;
  std::string word;  // "ultrawide", "portrait", "landscape", "wide", "square" or ""
};
TMediaShape ReadMediaShape(std::string_view value);

struct TMediaSize {
  int width = 0;
  int height = 0;
};
// A picture of `area` pixels shaped by the request and the first reference
// picture (0 x 0 when there is none), in multiples of 64, at least 256.
TMediaSize PictureSize(int64_t area, const TMediaShape& shape, int refWidth, int refHeight);
// The "imageSize" setting's picture area.
int64_t PictureArea(int64_t imageSize);
// The "videoSize" setting's frame, turned upright when the request (or,
// without shape words, the first reference picture) is portrait.
TMediaSize VideoSize(int64_t videoSize, const TMediaShape& shape, int refWidth, int refHeight);
// The "videoLength" setting's frame count.
int VideoFrames(int64_t videoLength);

// A media download the main thread was asked to start.
struct TMediaDownloadStart {
  bool started = false;
  int64_t totalBytes = 0;
};

// What lasts between requests: the acceleration pack is offered once a run.
struct TGenerateState {
  bool packOffered = false;
};

struct TGenerateContext {
  std::string generator;     // the sd-cli program
  std::string modelsFolder;  // media parts live in its "media" folder
  std::string tempFolder;    // the prompt and converted references
  // Where results go ("Quavel" in the user's Pictures and Videos), created when missing.
  std::string picturesFolder;
  std::string videosFolder;
  const Json* catalogue = nullptr;
  int64_t programBuild = 0;
  MachineMeasures machine;
  TGenerateState* state = nullptr;

  // The "media" settings object.
  std::function<Json()> mediaSettings;
  // Stores the entry chosen for "imageModel" or "videoModel" and saves.
  std::function<void(const std::string& key, const std::string& name)> storeMediaModel;
  // Starts the download of the entry's missing parts (and the acceleration
  // pack where it applies) for "image" or "video".
  std::function<TMediaDownloadStart(const std::string& kind, const std::string& entryName)> downloadMediaModel;
  std::function<void(bool on, const std::string& label)> setLoading;
  // A line for the task (kind "task").
  std::function<void(const std::string& kind, const std::string& text)> report;
  std::function<void(const std::string& path)> showMedia;
  std::function<void(const std::string& text)> showNote;
  // A reference picture as a JPEG (quality 92) at `to`, with its size.
  std::function<bool(const std::string& from, const std::string& to, int& width, int& height)> convertReference;
  // The local time as "yyyy-mm-dd_hhnnss".
  std::function<std::string()> timeStamp;
  std::function<int64_t()> seed;  // 0 .. 2,147,483,646
  TSDHooks run;
};

struct TGenerateResult {
  std::string path;  // empty on failure
  std::string error;
};

TGenerateResult OnGenerate(const TGenerateContext& context, const std::string& value, const std::string& description,
                           const std::string& references, const std::string& referenceAudio);
