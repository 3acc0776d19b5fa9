// Bytes from the system's cryptographic random source (BCryptGenRandom on
// Windows, getrandom or /dev/urandom natively), for secrets such as the page
// bridge's per-run token. Any thread may call it.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

// `count` random bytes, or an error when the system has no random source to
// give. Never falls back to a predictable generator.
Result<std::string> RandomBytes(size_t count);
