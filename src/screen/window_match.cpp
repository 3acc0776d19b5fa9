#include "screen/window_match.h"

#include <cstdint>

#include "base/text.h"

namespace {

// Decodes one UTF-8 sequence at `i` (advancing it); malformed bytes come back
// as themselves so nothing is lost.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && lead < 0xC0) extra = -1;
  if (extra < 0 || i + extra >= text.size()) {
    ++i;
    return 0x80000000u | lead;  // marked raw byte
  }
  uint32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0x80000000u | lead;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// A raw byte marked by NextCodePoint goes back out as itself.
void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp & 0x80000000u) {
    out += static_cast<char>(cp & 0xFF);
  } else {
    AppendUtf8(out, static_cast<char32_t>(cp));
  }
}

uint32_t LowerCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;                // Latin-1
  if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0) return cp + 1;             // Latin Extended-A
  if (cp >= 0x139 && cp <= 0x148 && cp % 2 == 1) return cp + 1;
  if (cp >= 0x14A && cp <= 0x177 && cp % 2 == 0) return cp + 1;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E && cp % 2 == 1) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;            // Greek
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;                           // Cyrillic
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  return cp;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Pass 2 score of one entry, or -1 when it does not take part.
int ContainmentScore(std::string_view name, std::string_view entry) {
  if (entry.empty()) return -1;
  if (entry.find(name) != std::string_view::npos) return static_cast<int>(name.size() * 100 / entry.size());
  if (entry.size() >= 4 && name.find(entry) != std::string_view::npos) {
    return static_cast<int>(entry.size() * 100 / name.size());
  }
  return -1;
}

struct WordScore {
  int score = -1;
  int leading = 0;  // g
  int shared = 0;   // h
};

WordScore WordsScore(const std::vector<std::string_view>& nameWords, std::string_view entry) {
  const std::vector<std::string_view> entryWords = SplitWords(entry);
  WordScore s;
  for (std::string_view w : nameWords) {
    if (w.size() < 2) continue;
    for (std::string_view e : entryWords) {
      if (e == w) {
        ++s.shared;
        break;
      }
    }
  }
  while (s.leading < static_cast<int>(nameWords.size()) && s.leading < static_cast<int>(entryWords.size()) &&
         nameWords[s.leading] == entryWords[s.leading]) {
    ++s.leading;
  }
  s.score = 2 * s.leading + s.shared;
  return s;
}

// Whether a browser window's entries compete with the others: the name speaks
// of the browser itself.
bool BrowserNamed(std::string_view name, std::string_view base) {
  if (name.find(base) != std::string_view::npos) return true;
  if (name.find("browser") != std::string_view::npos) return true;
  return base == "msedge" && name.find("edge") != std::string_view::npos;
}

}  // namespace

std::string LowerCaseText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendCodePoint(out, LowerCodePoint(NextCodePoint(text, i)));
  return out;
}

std::string NormalizeWindowName(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pendingSpace = false;
  for (char c : text) {
    if (IsBlank(c)) {
      pendingSpace = !collapsed.empty();
      continue;
    }
    if (pendingSpace) collapsed += ' ';
    pendingSpace = false;
    collapsed += c;
  }
  return LowerCaseText(collapsed);
}

std::string BrowserBaseName(std::string_view program) {
  std::string base = AsciiLower(program);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0) base.resize(base.size() - 4);
  for (const char* browser : {"chrome", "msedge", "firefox", "brave", "vivaldi", "opera", "iexplore"}) {
    if (base == browser) return base;
  }
  return {};
}

int MatchWindowEntry(std::string_view rawName, const std::vector<WindowNameEntry>& entries) {
  const std::string name = NormalizeWindowName(rawName);
  if (name.empty()) return -1;
  const bool programName = name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0;

  std::vector<std::string> texts;
  std::vector<bool> separate;  // a browser window that competes on its own
  texts.reserve(entries.size());
  for (const WindowNameEntry& entry : entries) {
    texts.push_back(NormalizeWindowName(entry.text));
    const std::string base = BrowserBaseName(entry.program);
    separate.push_back(!base.empty() && !BrowserNamed(name, base));
  }

  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == name) return static_cast<int>(i);
  }
  if (programName) return -1;

  // Containment, then words; ordinary windows first, browsers as the fallback.
  const auto containment = [&](bool browsers) {
    int best = -1, bestScore = browsers ? 0 : -1;
    if (name.size() <= 2) return -1;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (separate[i] != browsers) continue;
      const int score = ContainmentScore(name, texts[i]);
      if (score > bestScore) {
        bestScore = score;
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  const std::vector<std::string_view> nameWords = SplitWords(name);
  int longWords = 0;
  for (std::string_view w : nameWords) longWords += w.size() > 1 ? 1 : 0;
  const auto words = [&](bool browsers) {
    int best = -1;
    WordScore bestScore;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (separate[i] != browsers || texts[i].empty()) continue;
      const WordScore score = WordsScore(nameWords, texts[i]);
      if (score.score > bestScore.score) {
        bestScore = score;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) return -1;
    if (browsers && bestScore.score <= 0) return -1;
    const bool qualifies = bestScore.leading >= 2 || (bestScore.shared >= 2 && 2 * bestScore.shared >= longWords);
    return qualifies ? best : -1;
  };

  for (bool browsers : {false, true}) {
    if (int found = containment(browsers); found >= 0) return found;
    if (int found = words(browsers); found >= 0) return found;
  }
  return -1;
}
