// Bounds-checked reading of a byte buffer from outside (picture files): every
// read past the end sets a flag and yields zeros, so a decoder checks once per
// step instead of before every byte. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes, size_t at = 0) : bytes_(bytes), at_(at) {}

  bool overrun() const { return overrun_; }
  size_t at() const { return at_; }
  size_t left() const { return at_ < bytes_.size() ? bytes_.size() - at_ : 0; }
  void Seek(size_t at) {
    if (at > bytes_.size()) overrun_ = true;
    at_ = at;
  }
  void Skip(size_t n) { Seek(n <= left() ? at_ + n : bytes_.size() + 1); }

  uint8_t U8() {
    if (at_ >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  uint16_t Le16() { uint16_t a = U8(); return static_cast<uint16_t>(a | U8() << 8); }
  uint32_t Le32() { uint32_t a = Le16(); return a | uint32_t{Le16()} << 16; }
  uint16_t Be16() { uint16_t a = U8(); return static_cast<uint16_t>(a << 8 | U8()); }
  uint32_t Be32() { uint32_t a = Be16(); return a << 16 | Be16(); }
  // The next n bytes, or an empty view (and the flag) when fewer are left.
  std::string_view Take(size_t n) {
    if (n > left()) {
      overrun_ = true;
      at_ = bytes_.size();
      return {};
    }
    std::string_view out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool overrun_ = false;
};
