// The calculator behind the "calculate" action: a small expression evaluator
// for the brain's arithmetic, and the front end that checks and splits what
// the brain wrote. Runs on the task thread (any thread: no shared state).
//
// Numbers are doubles. Integer and bitwise operators round their operands to
// the nearest 64-bit integer (ties to even); a value that has no such integer,
// a division by zero, an overflow or a result that is not a number fails the
// expression instead of printing an infinity or "nan".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Evaluates one text. Used for one expression at a time; not shared between threads.
class TCalculator {
 public:
  // Supplies the value of a name the calculator does not know: the name and
  // the text between the brackets after it (empty when there are none).
  // Returning false fails the expression.
  using Resolver = std::function<bool(std::string_view name, std::string_view argument, double& value)>;

  void SetResolver(Resolver resolver) { resolver_ = std::move(resolver); }

  // Text inside double quotes is copied as it is; every piece between quotes
  // that holds a bracket, letter or digit is evaluated and its value printed
  // (15 significant digits). A piece that cannot be evaluated adds nothing.
  std::string Evaluate(std::string_view text);

  // One expression; false when it cannot be worked out.
  bool EvaluateExpression(std::string_view expression, double& value);

 private:
  char Current() const { return text_[position_]; }
  void Next() { ++position_; }
  bool Take(char c);
  bool Take(std::string_view two);
  bool Fail();
  double Checked(double value);
  bool ToInteger(double value, int64_t& out);

  double BitwiseLevel();
  double ComparisonLevel();
  double AdditiveLevel();
  double MultiplicativeLevel();
  double Unary();
  double Primary();
  double Number();
  double Name();
  double Power(double base, double exponent);
  double Function(std::string_view name, double argument);

  std::string text_;  // lower-cased, without spaces or control characters, ending in '\r'
  size_t position_ = 0;
  bool failed_ = false;
  int depth_ = 0;  // nesting of brackets, unary operators and function arguments
  Resolver resolver_;
};

// Works out every comma-separated part of `text` (commas inside brackets do
// not split) and joins the answers with ", ". A part that fails the check is
// answered with its reason in brackets, one that cannot be evaluated with
// "(could not work that out)", an empty one with "(nothing to work out)".
std::string Calculate(std::string_view text);

// Why a part cannot be evaluated, or "" when it passes the check.
std::string CalculationProblem(std::string_view part);
