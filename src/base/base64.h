// Base64 (the standard alphabet with "=" padding): pictures and audio in model
// requests, data URLs, stored blobs. Pure functions, any thread.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "base/result.h"

std::string Base64Encode(std::string_view bytes);
// The same text written into `out` (its old content replaced, its capacity
// kept): a string reused for every picture never allocates again.
void Base64EncodeInto(std::string_view bytes, std::string& out);

// The Base64 of a stream's whole content, from its start when it can seek
// (else from where it stands) to its end. Read a chunk at a time, so a large
// picture file never sits in memory twice; a failed read is an error, not a
// shorter text.
Result<std::string> Base64OfStream(std::istream& stream);

// Decodes base64 text. Line breaks and spaces (as in wrapped text) are skipped;
// the padding may be left out. Anything else that is not of the alphabet, a
// misplaced "=", or a length no encoder produces is an error.
Result<std::string> Base64Decode(std::string_view text);
