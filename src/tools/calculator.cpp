#include "tools/calculator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/text.h"

namespace {

constexpr char kEndMark = '\r';
// Deeper nesting than any real calculation fails instead of exhausting the stack.
constexpr int kMaxDepth = 256;
constexpr double kPi = 3.141592653589793;

constexpr std::string_view kKnownWords[] = {
    "byte", "shortint", "word",     "integer", "longint", "abs",    "sqrt", "sqr",      "sin",
    "cos",  "tan",      "cot",      "cotan",   "arctan",  "arccot", "arccotan", "arcsin", "arccos",
    "log",  "ln",       "exp",      "fact",    "int",     "not",    "true", "false",    "pi"};

bool IsKnownWord(std::string_view word) {
  for (const std::string_view known : kKnownWords) {
    if (known == word) return true;
  }
  return false;
}

// Names that take an argument (the constants do not).
bool IsFunction(std::string_view name) {
  for (const std::string_view word : kKnownWords) {
    if (word == name) return name != "true" && name != "false" && name != "pi";
  }
  return false;
}

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

std::string PrintValue(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// The check's copy: hexadecimal and binary literals removed, so their digits
// are not taken for unknown words.
std::string WithoutLiterals(std::string_view lower) {
  std::string out;
  for (size_t i = 0; i < lower.size();) {
    if (lower[i] == '0' && i + 1 < lower.size() && (lower[i + 1] == 'x' || lower[i + 1] == 'b')) {
      i += 2;
      while (i < lower.size() && IsHexDigit(lower[i])) ++i;
      continue;
    }
    out += lower[i++];
  }
  return out;
}

}  // namespace

std::string CalculationProblem(std::string_view part) {
  const std::string text = WithoutLiterals(AsciiLower(part));
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (depth == 0) return "a bracket closes that never opened";
      --depth;
    }
  }
  if (depth > 0) return "a bracket is never closed";
  if (!text.empty() && std::string_view("!#%&*+-./<=>^|~").find(text.back()) != std::string_view::npos) {
    return "the expression stops after an operator";
  }
  for (size_t i = 0; i < text.size();) {
    if (!IsLetter(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsLetter(text[end])) ++end;
    const std::string_view word = std::string_view(text).substr(i, end - i);
    if (!IsKnownWord(word)) {
      std::string reason = "I do not know what \"";
      reason.append(word).append("\" means here");
      return reason;
    }
    i = end;
  }
  return "";
}

std::string Calculate(std::string_view text) {
  // Parts end at commas outside brackets.
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));

  std::string answers;
  for (const std::string_view raw : parts) {
    if (!answers.empty()) answers += ", ";
    const std::string part = Trim(raw);
    if (part.empty()) {
      answers += "(nothing to work out)";
      continue;
    }
    if (const std::string problem = CalculationProblem(part); !problem.empty()) {
      answers += "(" + problem + ")";
      continue;
    }
    TCalculator calculator;
    const std::string answer = Trim(calculator.Evaluate(part));
    answers += answer.empty() ? "(could not work that out)" : answer;
  }
  return answers;
}

std::string TCalculator::Evaluate(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t quote = text.find('"', at);
    const std::string_view piece = text.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote - at);
    const std::string trimmed = Trim(piece);
    bool worth = false;
    for (const char c : trimmed) {
      const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      worth = worth || c == '(' || IsLetter(lower) || IsDigit(c);
    }
    double value = 0;
    if (worth && EvaluateExpression(trimmed, value)) out += PrintValue(value);
    if (quote == std::string_view::npos) break;
    const size_t close = text.find('"', quote + 1);
    if (close == std::string_view::npos) {
      out += text.substr(quote + 1);
      break;
    }
    out += text.substr(quote + 1, close - quote - 1);
    at = close + 1;
  }
  return out;
}

bool TCalculator::EvaluateExpression(std::string_view expression, double& value) {
  text_.clear();
  for (const char c : AsciiLower(expression)) {
    if (c >= 1 && c <= 32) continue;
    text_ += c;
  }
  text_ += kEndMark;
  position_ = 0;
  failed_ = false;
  depth_ = 0;
  const double result = BitwiseLevel();
  if (failed_ || Current() != kEndMark || !std::isfinite(result)) return false;
  value = result;
  return true;
}

bool TCalculator::Take(char c) {
  if (Current() != c) return false;
  Next();
  return true;
}

bool TCalculator::Take(std::string_view two) {
  if (text_.compare(position_, two.size(), two) != 0) return false;
  position_ += two.size();
  return true;
}

bool TCalculator::Fail() {
  failed_ = true;
  return false;
}

// Every step's result is checked, so an overflow or a domain error fails the
// expression where it happens (a later comparison would otherwise hide it).
double TCalculator::Checked(double value) {
  if (!std::isfinite(value)) Fail();
  return value;
}

bool TCalculator::ToInteger(double value, int64_t& out) {
  const double rounded = std::nearbyint(value);  // ties to even in the default rounding mode
  // 2^63 is the first double past the range; NaN fails both comparisons.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return Fail();
  out = static_cast<int64_t>(rounded);
  return true;
}

double TCalculator::BitwiseLevel() {
  double left = ComparisonLevel();
  while (!failed_) {
    char op;
    if (Take("&&")) {
      op = '&';
    } else if (Take("^^")) {
      op = '^';
    } else if (Take("||")) {
      op = '|';
    } else {
      break;
    }
    const double right = ComparisonLevel();
    int64_t a = 0, b = 0;
    if (!ToInteger(left, a) || !ToInteger(right, b)) break;
    left = static_cast<double>(op == '&' ? (a & b) : op == '^' ? (a ^ b) : (a | b));
  }
  return left;
}

double TCalculator::ComparisonLevel() {
  double left = AdditiveLevel();
  while (!failed_) {
    if (Take("==")) {
      left = left == AdditiveLevel() ? 1 : 0;
    } else if (Take("!=")) {
      left = left != AdditiveLevel() ? 1 : 0;
    } else if (Take("<=")) {
      left = left <= AdditiveLevel() ? 1 : 0;
    } else if (Take(">=")) {
      left = left >= AdditiveLevel() ? 1 : 0;
    } else if (Take('<')) {
      left = left < AdditiveLevel() ? 1 : 0;
    } else if (Take('>')) {
      left = left > AdditiveLevel() ? 1 : 0;
    } else {
      break;
    }
  }
  return left;
}

double TCalculator::AdditiveLevel() {
  double left = MultiplicativeLevel();
  while (!failed_) {
    if (Take('+')) {
      left = Checked(left + MultiplicativeLevel());
    } else if (Take('-')) {
      left = Checked(left - MultiplicativeLevel());
    } else {
      break;
    }
  }
  return left;
}

double TCalculator::MultiplicativeLevel() {
  double left = Unary();
  while (!failed_) {
    const char op = Current();
    const char after = text_[position_ + 1];
    if (op != '*' && op != '/' && op != '%' && op != '#' && op != '&' && op != '^' && op != '|') break;
    if ((op == '&' || op == '^' || op == '|') && after == op) break;  // doubled: the bitwise level's
    Next();
    const double right = Unary();
    if (failed_) break;
    if (op == '*') {
      left = Checked(left * right);
    } else if (op == '/') {
      if (right == 0) return Fail();
      left = Checked(left / right);
    } else if (op == '#') {
      left = Checked(Power(left, right));
    } else {
      int64_t a = 0, b = 0;
      if (!ToInteger(left, a) || !ToInteger(right, b)) break;
      if (op == '%') {
        if (b == 0) return Fail();
        left = b == -1 ? 0 : static_cast<double>(a % b);  // INT64_MIN % -1 would trap
      } else {
        left = static_cast<double>(op == '&' ? (a & b) : op == '^' ? (a ^ b) : (a | b));
      }
    }
  }
  return left;
}

double TCalculator::Unary() {
  if (++depth_ > kMaxDepth) return Fail();
  double value;
  if (Take('-')) {
    value = -Unary();
  } else if (Take('!')) {
    value = Unary() == 0 ? 1 : 0;
  } else if (Take('~')) {
    int64_t integer = 0;
    value = ToInteger(Unary(), integer) ? static_cast<double>(~integer) : 0;
  } else {
    value = Primary();
  }
  --depth_;
  return value;
}

double TCalculator::Primary() {
  if (failed_) return 0;
  const char c = Current();
  if (IsDigit(c) || c == '.') return Number();
  if (Take('(')) {
    if (++depth_ > kMaxDepth) return Fail();
    const double value = BitwiseLevel();
    --depth_;
    if (!Take(')') && Current() != kEndMark) Fail();  // a missing ")" at the very end is forgiven
    return value;
  }
  if (IsLetter(c) || c == '_') return Name();
  return Fail();
}

double TCalculator::Number() {
  if (Current() == '0' && (text_[position_ + 1] == 'b' || text_[position_ + 1] == 'x')) {
    const int base = text_[position_ + 1] == 'b' ? 2 : 16;
    position_ += 2;
    double value = 0;
    for (;;) {
      const char c = Current();
      int digit;
      if (IsDigit(c)) {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        break;
      }
      if (digit >= base) break;
      value = value * base + digit;
      Next();
    }
    return Checked(value);
  }
  const size_t start = position_;
  while (IsDigit(Current())) Next();
  if (Current() == '.') {
    Next();
    while (IsDigit(Current())) Next();
  }
  const std::string digits = text_.substr(start, position_ - start);
  if (digits == ".") return Fail();
  // strtod follows the C locale, which this program never changes: always a point.
  return Checked(std::strtod(digits.c_str(), nullptr));
}

double TCalculator::Name() {
  const size_t start = position_;
  while (IsLetter(Current()) || Current() == '_') Next();
  // "sqrt 16" and "sqrt pi" arrive as "sqrt16" and "sqrtpi" once spaces are
  // gone: a function name ends where it is complete, and the rest is its argument.
  const std::string_view letters = std::string_view(text_).substr(start, position_ - start);
  if (!IsKnownWord(letters)) {
    size_t longest = 0;
    for (const std::string_view word : kKnownWords) {
      if (IsFunction(word) && word.size() > longest && letters.starts_with(word)) longest = word.size();
    }
    if (longest != 0) position_ = start + longest;
  }
  if (!IsFunction(std::string_view(text_).substr(start, position_ - start))) {
    while (IsNameChar(Current())) Next();
  }
  const std::string name = text_.substr(start, position_ - start);
  if (name == "true") return 1;
  if (name == "false") return 0;
  if (name == "pi") return kPi;
  if (IsFunction(name)) {
    if (++depth_ > kMaxDepth) return Fail();
    const double argument = Primary();
    --depth_;
    if (failed_) return 0;
    return Checked(Function(name, argument));
  }
  if (!resolver_) return 0;
  std::string argument;
  if (Take('(')) {
    int depth = 1;
    while (Current() != kEndMark) {
      const char c = Current();
      Next();
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
      argument += c;
    }
  }
  double value = 0;
  if (!resolver_(name, argument, value)) return Fail();
  return Checked(value);
}

double TCalculator::Power(double base, double exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0) {
    // Squaring gives what repeated multiplication would, in 31 steps at most.
    uint64_t n = static_cast<uint64_t>(std::fabs(exponent));
    double result = 1;
    double factor = base;
    while (n != 0) {
      if (n & 1) result *= factor;
      n >>= 1;
      if (n != 0) factor *= factor;
    }
    if (exponent < 0) {
      if (result == 0) return Fail();
      result = 1 / result;
    }
    return result;
  }
  return std::exp(std::log(base) * exponent);
}

double TCalculator::Function(std::string_view name, double x) {
  if (name == "byte" || name == "shortint" || name == "word" || name == "integer" || name == "longint" ||
      name == "not") {
    int64_t integer = 0;
    if (!ToInteger(x, integer)) return 0;
    const uint64_t bits = static_cast<uint64_t>(integer);
    if (name == "byte") return static_cast<double>(bits & 0xFF);
    if (name == "shortint") return static_cast<double>(static_cast<int8_t>(bits & 0xFF));
    if (name == "word") return static_cast<double>(bits & 0xFFFF);
    if (name == "not") return static_cast<double>(~integer);
    return static_cast<double>(static_cast<int32_t>(bits & 0xFFFFFFFF));
  }
  if (name == "abs") return std::fabs(x);
  if (name == "sqrt") return x < 0 ? (Fail(), 0) : std::sqrt(x);
  if (name == "sqr") return x * x;
  if (name == "sin") return std::sin(x);
  if (name == "cos") return std::cos(x);
  if (name == "tan") return std::tan(x);
  if (name == "cot" || name == "cotan") return std::sin(x) == 0 ? (Fail(), 0) : std::cos(x) / std::sin(x);
  if (name == "arctan") return std::atan(x);
  if (name == "arccot" || name == "arccotan") return kPi / 2 - std::atan(x);
  if (name == "arcsin") return std::asin(x);
  if (name == "arccos") return std::acos(x);
  if (name == "log") return x <= 0 ? (Fail(), 0) : std::log(x) * 0.4342944819032518;
  if (name == "ln") return x <= 0 ? (Fail(), 0) : std::log(x);
  if (name == "exp") return std::exp(x);
  if (name == "int") return std::trunc(x);
  if (name == "fact") {
    if (std::isnan(x)) return Fail();
    const double n = std::trunc(x);
    if (n > 170) return Fail();  // 171! is past the largest double
    double result = 1;
    for (int i = 2; i <= n; ++i) result *= i;
    return result;
  }
  return Fail();
}
