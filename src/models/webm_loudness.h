// Raises the sound of a generated WebM video whose sound track is plain
// 16-bit PCM: the generator writes it far too quiet to hear. The file is
// changed in place, sample by sample; nothing else in it moves. Any thread.
#pragma once

#include <string>
#include <string_view>

// The gain applied to `bytes` (1.0 when nothing was changed).
double LoudenWebmBytes(std::string& bytes);
// The same for a file, rewritten whole when the gain is applied.
double LoudenWebm(const std::string& file);
