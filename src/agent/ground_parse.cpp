#include "agent/ground_parse.h"

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "tools/text_path.h"

namespace {

// Every integer of the text in order. Runs longer than an int can hold stay at
// its largest value: such an answer is off range anyway.
std::vector<int> Integers(std::string_view text) {
  std::vector<int> numbers;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    const bool negative = i > 0 && text[i - 1] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (value < INT32_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT32_MAX) value = INT32_MAX;
    numbers.push_back(static_cast<int>(negative ? -value : value));
  }
  return numbers;
}

// The answer without double quotes and full stops: "\"EMPTY\"." reads as EMPTY.
bool SaysEmpty(const std::string& trimmed) {
  std::string bare;
  for (char c : trimmed) {
    if (c != '"' && c != '.') bare += c;
  }
  return EqualsIgnoreCase(bare, "EMPTY");
}

}  // namespace

bool GroundParse(std::string_view reply, TGroundAnswer& answer) {
  answer = TGroundAnswer();
  const std::string trimmed = Trim(reply);
  // Counted in characters: a non-Latin answer takes two or three bytes a character.
  if (const size_t characters = Utf8CharacterCount(reply); characters > kGroundAnswerLimit) {
    answer.note = "RUNAWAY " + std::to_string(characters) +
                  " chars, not parsed \xE2\x80\x94 it answered: " + TruncateUtf8(trimmed, 300, "");
    return false;
  }
  const std::vector<int> n = Integers(reply);
  if (n.size() >= 4) {
    const size_t k = n.size();
    answer.x = (n[0] + n[k - 2]) / 2;  // truncates toward zero: (-1 + -1) / 2 stays -1
    answer.y = (n[1] + n[k - 1]) / 2;
  } else if (n.size() >= 2) {
    answer.x = n[0];
    answer.y = n[1];
  }
  answer.abstained = (n.size() >= 2 && answer.x == -1 && answer.y == -1) || SaysEmpty(trimmed);
  if (answer.abstained) answer.note = trimmed;
  return answer.x >= 0 && answer.y >= 0;
}

std::string VisualKey(std::string_view description) {
  size_t from = 0;
  while (from < description.size()) {
    const size_t open = description.find_first_of("\"'(", from);
    if (open == std::string_view::npos) return {};
    const char closer = description[open] == '(' ? ')' : description[open];
    const size_t close = description.find(closer, open + 1);
    if (close == std::string_view::npos) return {};
    const std::string inner = Trim(description.substr(open + 1, close - open - 1));
    if (std::string key = VisualKey(inner); !key.empty()) return key;
    if (Utf8CharacterCount(inner) >= 2 && inner.size() <= 24 && inner.find(' ') == std::string::npos) return inner;
    from = close + 1;
  }
  return {};
}
