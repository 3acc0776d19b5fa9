#include "knowledge/rag_file.h"

#include <charconv>
#include <cstring>

#include "base/text.h"

namespace {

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
      const auto [end, ec] = std::from_chars(p_, end_, value);
      if (ec != std::errc()) {
        // Out of float range: JSON allows it, the value does not fit; read as 0
        // only when it is a number at all.
        double d = 0;
        const auto [dend, dec] = std::from_chars(p_, end_, d);
        if (dec != std::errc() && dec != std::errc::result_out_of_range) return Fail("bad number");
        p_ = dend;
        value = 0;
      } else {
        p_ = end;
      }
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
