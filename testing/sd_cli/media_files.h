// Small but real media files for the generator stand-in and the tests that
// read what it writes: a PNG of any size, and a WebM with a video track and
// an optional 16-bit PCM sound track. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An RGB PNG of width x height (a colour gradient), zlib-compressed.
std::string MakePng(int width, int height);

struct WebmContent {
  int videoFrames = 1;
  // Mono 16-bit samples; empty: no sound track.
  std::vector<int16_t> samples;
  // Samples per sound block.
  size_t samplesPerBlock = 800;
  // Sound blocks as BlockGroup/Block instead of SimpleBlock.
  bool soundInBlockGroups = false;
};
std::string MakeWebm(const WebmContent& content);

// The sound samples of a WebM that MakeWebm wrote (for checking a change).
std::vector<int16_t> WebmSamples(const std::string& webm);
