// Appending integers to a byte string in a fixed byte order, for the picture
// writers. Any thread.
#pragma once

#include <cstdint>
#include <string>

inline void AppendLe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}
inline void AppendLe32(std::string& out, uint32_t v) {
  AppendLe16(out, static_cast<uint16_t>(v));
  AppendLe16(out, static_cast<uint16_t>(v >> 16));
}
inline void AppendBe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}
inline void AppendBe32(std::string& out, uint32_t v) {
  AppendBe16(out, static_cast<uint16_t>(v >> 16));
  AppendBe16(out, static_cast<uint16_t>(v));
}
// A 16-bit channel narrowed to its high byte.
inline char HighByte(uint16_t v) { return static_cast<char>(v >> 8); }
