// JPEG encoding of model pictures (and decoding of the pictures this program
// made) through libjpeg-turbo, on both builds. Baseline JPEG, 4:2:0 chroma.
// Any thread; an encoder object belongs to one thread and is reused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "screen/bgra_frame.h"

// Encodes `picture` at `quality` (1..100; values outside are clamped) and
// replaces the content of `out` with the JPEG bytes. `out` keeps its capacity,
// so a string reused for pictures of one size does not allocate.
Status EncodeJpeg(ConstBgraView picture, int quality, std::string& out);

// Decodes a baseline or progressive JPEG into BGRA (alpha 255). Refuses
// pictures larger than 16384 pixels on a side or `max_pixels` in all before
// allocating them, and files of more than 1000 scans (a progressive file can
// otherwise keep the decoder busy for minutes with a few kilobytes).
Result<BgraFrame> DecodeJpeg(std::string_view bytes, int64_t max_pixels = int64_t{16384} * 16384);
