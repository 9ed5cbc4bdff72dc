// Worksheet formulas for xlhost: numbers and calls of registered functions, nested to any
// depth, evaluated by calling the add-in's exports as Excel does for each registered type text,
// and results shown as a cell would show them.
#ifndef TELMAROK_HOST_FORMULA_H
#define TELMAROK_HOST_FORMULA_H

#include <string>
#include <vector>

namespace xlhost {

struct Expression {
  enum Kind { number, call } kind = number;
  double value = 0;
  std::string name;  // function name as written
  std::vector<Expression> arguments;
};

// Parses "=Name(1, -2.5e-3, Other(4))"; the leading "=" may be left out. On failure returns
// false with a one-line reason in `error`.
bool parse_formula(const std::string& text, Expression& out, std::string& error);

// A cell value.
struct Value {
  enum class Kind { number, text, boolean, error } kind = Kind::number;
  double number = 0;
  std::string text;   // UTF-8
  int error_code = 0;
};

// Evaluates a parsed formula with the registered functions. Input errors that Excel would not
// even accept in a cell (an unknown function, a wrong number of arguments) give false and a
// reason; errors of the calculation itself are error values.
bool evaluate(const Expression& formula, Value& out, std::string& error);

// The value as a cell in General format shows it: numbers with up to `digits` significant
// digits (15 like Excel, or 17 to see every bit), a NaN or infinity as #NUM!.
std::string display(const Value& value, int digits);

}  // namespace xlhost

#endif
