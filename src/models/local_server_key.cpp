/*
 * Made on first call from 24 random bytes as hex text; later calls return that same string.
 */
#include "models/local_server_key.h"

#include "base/random_bytes.h"
#include "base/sha256.h"

const std::string& LocalServerKey() {
  static const std::string key = [] {
    Result<std::string> bytes = RandomBytes(24);
    return bytes.ok() ? HexLower(*bytes) : std::string();
  }();
  return key;
}
