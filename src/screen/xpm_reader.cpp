// X PixMap decoding: the C-source text form, colours given as "#rgb" hex (any
// digits per channel), "None" or a few common names, up to 4 characters a
// pixel. The colours are read into a palette first, then the pixels.
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "screen/picture_readers.h"

namespace {

Error XpmError(const std::string& reason) { return MakeError("The X PixMap could not be read: " + reason + "."); }

// The quoted strings of the file in order, comments skipped.
class Strings {
 public:
  explicit Strings(std::string_view text) : text_(text) {}
  bool Next(std::string_view& out) {
    while (at_ < text_.size()) {
      if (text_.compare(at_, 2, "/*") == 0) {
        const size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (text_[at_] == '"') {
        const size_t end = text_.find('"', at_ + 1);
        if (end == std::string_view::npos) return false;
        out = text_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        return true;
      } else {
        ++at_;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool HexColour(std::string_view hex, uint16_t out[4]) {
  if (hex.empty() || hex.size() % 3 != 0 || hex.size() > 12) return false;
  const size_t digits = hex.size() / 3;
  for (size_t c = 0; c < 3; ++c) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char ch = hex[c * digits + i];
      const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    const uint32_t max = (1u << (4 * digits)) - 1;
    out[c] = static_cast<uint16_t>(v * 65535ull / max);
  }
  out[3] = 65535;
  return true;
}

bool NamedColour(std::string_view name, uint16_t out[4]) {
  struct Named {
    std::string_view name;
    uint8_t r, g, b;
  };
  static constexpr Named kNames[] = {{"black", 0, 0, 0},     {"white", 255, 255, 255}, {"red", 255, 0, 0},
                                     {"green", 0, 255, 0},   {"blue", 0, 0, 255},      {"yellow", 255, 255, 0},
                                     {"gray", 190, 190, 190}, {"grey", 190, 190, 190}, {"magenta", 255, 0, 255},
                                     {"cyan", 0, 255, 255}};
  const std::string lower = AsciiLower(name);
  if (lower == "none" || lower == "transparent") {
    out[0] = out[1] = out[2] = out[3] = 0;
    return true;
  }
  for (const Named& n : kNames) {
    if (n.name == lower) {
      out[0] = static_cast<uint16_t>(n.r * 257), out[1] = static_cast<uint16_t>(n.g * 257);
      out[2] = static_cast<uint16_t>(n.b * 257), out[3] = 65535;
      return true;
    }
  }
  return false;
}

// The value of the "c" (colour) key of a colour line after its pixel code;
// failing that, of the first key, so grey-only files still read.
std::string ColourValue(std::string_view definition) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < definition.size();) {
    while (at < definition.size() && (definition[at] == ' ' || definition[at] == '\t')) ++at;
    const size_t end = std::min(definition.find_first_of(" \t", at), definition.size());
    if (end > at) words.push_back(definition.substr(at, end - at));
    at = end;
  }
  std::string fallback;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string_view key = words[i];
    if (key != "c" && key != "g" && key != "g4" && key != "m" && key != "s") continue;
    std::string value(words[i + 1]);
    if (key == "c") return value;
    if (fallback.empty()) fallback = value;
  }
  return fallback;
}

}  // namespace

Result<RgbaPicture> DecodeXpm(std::string_view bytes) {
  if (bytes.find("XPM") == std::string_view::npos) return XpmError("it has no \"XPM\" mark");
  Strings strings(bytes);
  std::string_view values;
  if (!strings.Next(values)) return XpmError("its values line is missing");
  int64_t numbers[4] = {-1, -1, -1, -1};
  {
    size_t at = 0;
    for (int64_t& n : numbers) {
      while (at < values.size() && values[at] == ' ') ++at;
      int64_t v = -1;
      while (at < values.size() && values[at] >= '0' && values[at] <= '9' && v < (int64_t{1} << 40)) {
        v = (v < 0 ? 0 : v * 10) + (values[at++] - '0');
      }
      n = v;
    }
  }
  const int64_t width = numbers[0], height = numbers[1], colours = numbers[2], cpp = numbers[3];
  if (width < 0 || height < 0 || colours < 1 || cpp < 1) return XpmError("its values line is not \"width height colours chars\"");
  if (cpp > 4) return XpmError("it uses more than 4 characters a pixel");
  if (std::string problem = PictureSizeProblem(width, height); !problem.empty()) return XpmError(problem);
  if (colours > static_cast<int64_t>(bytes.size())) return XpmError("it declares more colours than it has lines");

  std::unordered_map<std::string_view, std::array<uint16_t, 4>> palette;
  for (int64_t i = 0; i < colours; ++i) {
    std::string_view line;
    if (!strings.Next(line) || line.size() < static_cast<size_t>(cpp)) return XpmError("its colour lines end early");
    const std::string value = ColourValue(line.substr(static_cast<size_t>(cpp)));
    std::array<uint16_t, 4> colour{};
    const bool known = !value.empty() && (value[0] == '#' ? HexColour(std::string_view(value).substr(1), colour.data())
                                                          : NamedColour(value, colour.data()));
    if (!known) return XpmError("its colour \"" + value + "\" is unknown");
    palette[line.substr(0, static_cast<size_t>(cpp))] = colour;
  }
  RgbaPicture picture;
  if (Status s = picture.Resize(static_cast<int>(width), static_cast<int>(height)); !s) return XpmError(s.error());
  for (int y = 0; y < height; ++y) {
    std::string_view row;
    if (!strings.Next(row) || row.size() < static_cast<size_t>(width * cpp)) return XpmError("its pixel rows end early");
    for (int x = 0; x < width; ++x) {
      const auto found = palette.find(row.substr(static_cast<size_t>(x * cpp), static_cast<size_t>(cpp)));
      if (found == palette.end()) return XpmError("a pixel names a colour it does not define");
      std::copy(found->second.begin(), found->second.end(), picture.Pixel(x, y));
    }
  }
  return picture;
}
