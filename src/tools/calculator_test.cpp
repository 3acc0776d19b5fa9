#include "tools/calculator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Calculate, AnswersEachPartOrSaysWhyNot) {
  const std::string cant = "(could not work that out)";
  const struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"(7+sqrt(49-24))/4", "3"},
      {"(7+sqrt(49-24))/4, (7-sqrt(49-24))/4", "3, 0.5"},
      {"1+1, fish, 3*3", "2, (I do not know what \"fish\" means here), 9"},
      {"max(3,5)", "(I do not know what \"max\" means here)"},  // one part: the comma is inside brackets
      {"", "(nothing to work out)"},
      {"1, ,2", "1, (nothing to work out), 2"},
      {"   ", "(nothing to work out)"},
      // The check's reasons.
      {"***", "(the expression stops after an operator)"},
      {"2+", "(the expression stops after an operator)"},
      {"3 ~", "(the expression stops after an operator)"},
      {"(((", "(a bracket is never closed)"},
      {"1+2)", "(a bracket closes that never opened)"},
      {"[1+2", "(a bracket is never closed)"},
      {"x+1", "(I do not know what \"x\" means here)"},
      {"1e5", "(I do not know what \"e\" means here)"},
      // Numbers and constants.
      {"0xff+1", "256"},
      {"0XFF", "255"},
      {"0b101", "5"},
      {"0b102", cant},  // "2" is no binary digit: the parse stops before the end
      {".5+.25", "0.75"},
      {"1.5*2", "3"},
      {"0.1+0.2", "0.3"},  // 15 significant digits
      {"1/3", "0.333333333333333"},
      {"pi", "3.14159265358979"},
      {"true+true, false", "2, 0"},
      {"123456789012345678", "1.23456789012346e+17"},
      {"-0", "0"},
      {"((2+3)*(4-1))", "15"},
      {"(2+3", "(a bracket is never closed)"},
      {"2*(3+4", "(a bracket is never closed)"},
      // Operators and their levels.
      {"2+3*4", "14"},
      {"10-4-3", "3"},
      {"100/10/5", "2"},
      {"7%3, -7%3, 7.6%3", "1, -1, 2"},  // on rounded integers
      {"2^3", "1"},                       // exclusive or
      {"2#3", "8"},
      {"2#-2, 2#0.5, 0#5, 0#0", "0.25, 1.41421356237309, 0, 1"},
      {"6&3, 6|3, 6^3", "2, 7, 5"},
      {"6&&3, 6||3, 6^^3", "2, 7, 5"},
      {"1+2&&3", "3"},   // "&&" binds loosest: (1+2) && 3
      {"1+2&3", "3"},    // "&" binds like "*": 1 + (2&3)
      {"2.5&3", "2"},    // 2.5 rounds to 2 (ties to even)
      {"3.5&7", "4"},
      {"1<2, 2<1, 2<=2, 3>=4, 3>2, 2==2, 2!=2", "1, 0, 1, 0, 1, 1, 0"},
      {"1+1==2", "1"},
      {"-3+5, --3, -(2+3)", "2, 3, -5"},
      {"!0, !5, ~0, ~5", "1, 0, -1, -6"},
      {"2=2", cant},  // a single "=" is no operator
      // Functions, with and without brackets.
      {"sqrt(16), sqrt 16, sqr(3), abs(-2.5)", "4, 4, 9, 2.5"},
      {"int(pi), int(-2.7)", "3, -2"},
      {"fact(5), fact(0), fact(-3), fact(5.9)", "120, 1, 1, 120"},
      {"log(1000), ln(1), exp(0)", "3, 0, 1"},
      {"sin(0), cos(0), tan(0)", "0, 1, 0"},
      {"cot(pi/4), cotan(pi/4)", "1, 1"},
      {"arctan(1)*4, arccot(1)*4, arccotan(0)*2", "3.14159265358979, 3.14159265358979, 3.14159265358979"},
      {"arcsin(1)*2, arccos(1)", "3.14159265358979, 0"},
      {"byte(257), byte(-1), shortint(200), word(65537)", "1, 255, -56, 1"},
      {"integer(4294967297), longint(2147483648), not(0)", "1, -2147483648, -1"},
      {"sqrt sqrt 16, sqrt pi*2", "2, 3.54490770181103"},  // spaces go before the parse
      // What cannot be worked out fails the part, never the call.
      {"1/0", cant},
      {"1/0, 2", cant + ", 2"},
      {"5%0", cant},
      {"0#-1", cant},
      {"sqrt(-1)", cant},
      {"ln(0), log(-1)", cant + ", " + cant},
      {"arcsin(2)", cant},
      {"cot(0)", cant},
      {"exp(1000)", cant},
      {"10#400", cant},   // past the largest double
      {"fact(171)", cant},
      {"fact(1e)", "(I do not know what \"e\" means here)"},
      {"fact(100000000000)", cant},  // refused at once, not counted up to
      {"2#2147483647", cant},
      {"1#2147483647, (-1)#2147483647", "1, -1"},
      {"4#0.5, 1#4294967296", "2, 1"},  // past the integer range: through the logarithm
      {"(-8)#0.5", cant},
      {"1e", "(I do not know what \"e\" means here)"},
      {"99999999999999999999&1", cant},  // no 64-bit integer
      {"-9223372036854775808%-1", "0"},
      {"()", cant},
      {"[1]", cant},
      {std::string(100000, '(') + "1", "(a bracket is never closed)"},
      {std::string(5000, '(') + "1" + std::string(5000, ')'), cant},  // deeper than any real sum
      {std::string(5000, '-') + "1", cant},
      {std::string(100, '(') + "1" + std::string(100, ')'), "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.size() > 80 ? c.in.substr(0, 80) + "..." : c.in);
    EXPECT_EQ(Calculate(c.in), c.out);
  }
}

TEST(TCalculator, QuotedTextIsCopiedAndNamesGoToTheResolver) {
  TCalculator calculator;
  EXPECT_EQ(calculator.Evaluate("\"total: \" 3*4 \" items\""), "total: 12 items");
  EXPECT_EQ(calculator.Evaluate("unknown + 1"), "1");  // without a resolver a name is 0

  calculator.SetResolver([](std::string_view name, std::string_view argument, double& value) {
    if (name != "price") return false;
    value = argument == "apple" ? 2 : 5;
    return true;
  });
  EXPECT_EQ(calculator.Evaluate("price(apple)*3"), "6");
  EXPECT_EQ(calculator.Evaluate("price(pear)+price"), "10");
  EXPECT_EQ(calculator.Evaluate("weight(apple)"), "");  // refused: the expression fails
}

}  // namespace
