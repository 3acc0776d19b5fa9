#include "knowledge/rag_file.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text.h"

namespace {

// A JSON number as a float, fast for the forms a float's shortest text takes
// ("-0.012345678", "1.2345678e-05"): up to 19 digits and a power of ten small
// enough that the double m * 10^e is exact before its one rounding, then
// rounded to float. Anything else, and the rare double that lands exactly on
// a midpoint between two floats (where rounding twice could differ from
// rounding once), goes to std::from_chars.
// The value of eight ASCII digits at p, when all eight are digits.
bool EightDigits(const char* p, uint64_t& value) {
  uint64_t chunk;
  std::memcpy(&chunk, p, 8);
  // Each byte must be 0x30..0x39: subtracting '0' leaves 0..9, and adding 0x76
  // to each keeps every byte below 0x80 only for 0..9.
  const uint64_t digits = chunk - 0x3030303030303030ull;
  if (((chunk & 0xF0F0F0F0F0F0F0F0ull) | ((digits + 0x7676767676767676ull) & 0x8080808080808080ull)) !=
      0x3030303030303030ull) {
    return false;
  }
  // Little-endian: the first digit is the lowest byte. Pairs, then quads, then the eight.
  uint64_t v = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
  value = v;
  return true;
}

bool FastFloat(const char*& cursor, const char* end, float& out) {
  const char* p = cursor;
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  const char* first = p;
  while (p < end && *p >= '0' && *p <= '9') {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    ++digits;
    ++p;
  }
  if (p == first || (p - first > 1 && *first == '0')) return false;  // no digits, or a leading zero
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    // Eight digits at a time while they last (the common case of a fraction).
    uint64_t eight = 0;
    while (end - p >= 8 && EightDigits(p, eight)) {
      mantissa = mantissa * 100000000 + eight;
      digits += 8;
      p += 8;
    }
    while (p < end && *p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      ++digits;
      ++p;
    }
    if (p == fraction) return false;
    exponent -= static_cast<int>(p - fraction);
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool minus = false;
    if (p < end && (*p == '-' || *p == '+')) minus = *p++ == '-';
    const char* e = p;
    int value = 0;
    while (p < end && *p >= '0' && *p <= '9' && value < 10000) value = value * 10 + (*p++ - '0');
    if (p == e || (p < end && *p >= '0' && *p <= '9')) return false;
    exponent += minus ? -value : value;
  }
  if (digits <= 19 && mantissa < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    double d = static_cast<double>(mantissa);
    d = exponent < 0 ? d / kPowers[-exponent] : d * kPowers[exponent];
    // A double whose 29 bits below a float's precision are exactly one half
    // lies on a midpoint; below the normal range the precision is less.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if ((bits & 0x1FFFFFFFu) == 0x10000000u || (d != 0 && d < 1.1754943508222875e-38)) return false;
    const float f = static_cast<float>(d);
    out = negative ? -f : f;
    cursor = p;
    return true;
  }
  return false;
}

const char* ParseFloat(const char* p, const char* end, float& out) {
  const char* cursor = p;
  if (FastFloat(cursor, end, out)) return cursor;
  const auto [stop, ec] = std::from_chars(p, end, out);
  if (ec == std::errc()) return stop;
  if (ec == std::errc::result_out_of_range) {
    out = 0;  // JSON allows it; the value does not fit a float
    return stop;
  }
  return nullptr;  // not a number
}

// A single pass over the file's bytes. Every step returns false on the first
// byte that does not fit, and `error` says where.
class TRagReader {
 public:
  explicit TRagReader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  bool File(TRagFile& file) {
    if (!Expect('{')) return false;
    if (Peek('}')) return Finish();
    do {
      std::string key;
      if (!String(key) || !Expect(':')) return false;
      if (key == "model" && Next() == '"') {
        file.hasModel = true;
        if (!String(file.model)) return false;
      } else if (key == "spaces" && Next() == '[') {
        file.spacesIsArray = true;
        file.spaces.clear();
        if (!Spaces(file)) return false;
      } else if (!Skip(0)) {
        return false;
      }
    } while (Peek(','));
    return Expect('}') && Finish();
  }

  std::string Error() const {
    return error_.empty() ? std::string() : error_ + " at byte " + std::to_string(p_ - begin_);
  }

 private:
  static constexpr int kMaxDepth = 64;

  bool Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void Blank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  char Next() {
    Blank();
    return p_ < end_ ? *p_ : '\0';
  }
  bool Peek(char c) {
    if (Next() != c) return false;
    ++p_;
    return true;
  }
  bool Expect(char c) { return Peek(c) || Fail("unexpected character"); }
  bool Finish() {
    Blank();
    return p_ == end_ || Fail("text after the end");
  }

  bool Hex4(uint32_t& value) {
    if (end_ - p_ < 4) return Fail("short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      value <<= 4;
      if (c >= '0' && c <= '9') value |= c - '0';
      else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
      else return Fail("bad \\u escape");
    }
    return true;
  }

  bool String(std::string& out) {
    if (!Expect('"')) return false;
    out.clear();
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      out.append(run, p_);
      if (p_ >= end_) return Fail("unterminated string");
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') return Fail("control character in a string");
      if (p_ >= end_) return Fail("unterminated escape");
      const char e = *p_++;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail("lone surrogate");
            p_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return Fail("lone surrogate");
          }
          AppendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }

  bool Key(int64_t& value) {
    Blank();
    const auto [end, ec] = std::from_chars(p_, end_, value);
    if (ec == std::errc() && (end >= end_ || (*end != '.' && *end != 'e' && *end != 'E'))) {
      p_ = end;
      return true;
    }
    double d = 0;
    const auto [dend, dec] = std::from_chars(p_, end_, d);
    if (dec != std::errc()) return Fail("bad number");
    p_ = dend;
    // Beyond the signed range the bits cannot be recovered; such a key only
    // means its text is embedded again.
    value = d >= -9.2e18 && d <= 9.2e18 ? static_cast<int64_t>(d) : 0;
    return true;
  }

  // "[n, n, ...]" appended to the block; returns the count.
  bool Vector(std::vector<float>& block, size_t& count) {
    if (!Expect('[')) return false;
    count = 0;
    if (Peek(']')) return true;
    for (;;) {
      Blank();
      float value = 0;
      const char* stop = ParseFloat(p_, end_, value);
      if (!stop) return Fail("bad number");
      p_ = stop;
      block.push_back(value);
      ++count;
      if (p_ < end_ && *p_ != ',' && *p_ != ']') Blank();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      return Expect(']');
    }
  }

  bool Item(TRagSpace& space) {
    if (!Expect('{')) return false;
    int64_t key = 0;
    std::string text;
    const size_t start = space.block.size();
    size_t length = 0;
    if (!Peek('}')) {
      do {
        std::string name;
        if (!String(name) || !Expect(':')) return false;
        if (name == "h" && (Next() == '-' || (Next() >= '0' && Next() <= '9'))) {
          if (!Key(key)) return false;
        } else if (name == "t" && Next() == '"') {
          if (!String(text)) return false;
        } else if (name == "v" && Next() == '[') {
          space.block.resize(start);  // a repeated "v": the last one counts
          if (!Vector(space.block, length)) return false;
        } else if (!Skip(0)) {
          return false;
        }
      } while (Peek(','));
      if (!Expect('}')) return false;
    }
    space.keys.push_back(static_cast<uint64_t>(key));
    space.texts.push_back(std::move(text));
    space.lengths.push_back(static_cast<uint32_t>(length));
    space.offsets.push_back(start);
    return true;
  }

  bool Space(TRagFile& file) {
    if (!Expect('{')) return false;
    std::string name;
    TRagSpace space;
    bool hasItems = false;
    if (!Peek('}')) {
      do {
        std::string key;
        if (!String(key) || !Expect(':')) return false;
        if (key == "n" && Next() == '"') {
          if (!String(name)) return false;
        } else if (key == "items" && Next() == '[') {
          hasItems = true;
          space.Clear();
          // Room for the numbers that can follow (a float's text takes about
          // ten bytes), so the block is not copied again and again as it grows.
          space.block.reserve(static_cast<size_t>(end_ - p_) / 10);
          if (!Expect('[')) return false;
          if (!Peek(']')) {
            do {
              if (!Item(space)) return false;
            } while (Peek(','));
            if (!Expect(']')) return false;
          }
        } else if (!Skip(0)) {
          return false;
        }
      } while (Peek(','));
      if (!Expect('}')) return false;
    }
    if (space.block.capacity() > space.block.size() + space.block.size() / 2 + 1024) space.block.shrink_to_fit();
    space.Encode();
    if (hasItems) file.spaces[name] = std::move(space);
    return true;
  }

  bool Spaces(TRagFile& file) {
    if (!Expect('[')) return false;
    if (Peek(']')) return true;
    do {
      if (Next() == '{') {
        if (!Space(file)) return false;
      } else if (!Skip(0)) {
        return false;
      }
    } while (Peek(','));
    return Expect(']');
  }

  // Any value, checked and dropped.
  bool Skip(int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    const char c = Next();
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++p_;
      if (Peek(close)) return true;
      do {
        if (c == '{') {
          std::string ignored;
          if (!String(ignored) || !Expect(':')) return false;
        }
        if (!Skip(depth + 1)) return false;
      } while (Peek(','));
      return Expect(close);
    }
    for (const char* word : {"true", "false", "null"}) {
      const size_t n = std::strlen(word);
      if (static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
        p_ += n;
        return true;
      }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(p_, end_, d);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return Fail("unexpected value");
    p_ = end;
    return true;
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  std::string error_;
};

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

Result<TRagFile> ParseRagFile(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  TRagFile file;
  TRagReader reader(text);
  if (!reader.File(file)) return MakeError("rag.json is not readable: " + reader.Error());
  return file;
}

std::string RagFileText(const std::string& model, const std::map<std::string, TRagSpace>& spaces) {
  size_t floats = 0;
  for (const auto& [name, space] : spaces) floats += space.block.size();
  std::string out;
  out.reserve(64 + floats * 12);
  out += "{\"model\":";
  AppendJsonString(out, model);
  out += ",\"spaces\":[";
  bool firstSpace = true;
  char number[32];
  for (const auto& [name, space] : spaces) {
    if (!firstSpace) out += ',';
    firstSpace = false;
    out += "\n{\"n\":";
    AppendJsonString(out, name);
    out += ",\"items\":[";
    for (size_t i = 0; i < space.Count(); ++i) {
      if (i > 0) out += ',';
      out += "\n{\"h\":";
      const auto [hend, hec] = std::to_chars(number, number + sizeof number, static_cast<int64_t>(space.keys[i]));
      out.append(number, hend);
      out += ",\"t\":";
      AppendJsonString(out, space.texts[i]);
      out += ",\"v\":[";
      const float* v = space.Vector(i);
      for (uint32_t j = 0; j < space.lengths[i]; ++j) {
        if (j > 0) out += ',';
        const auto [end, ec] = std::to_chars(number, number + sizeof number, v[j]);
        out.append(number, end);
      }
      out += "]}";
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}
