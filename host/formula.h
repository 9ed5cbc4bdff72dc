// Worksheet formulas as xlhost reads them: numbers, texts ("abc", with "" for a quote), TRUE
// and FALSE, error values (#N/A, #VALUE!, ...), A1 references ($B$2 and the other absolute and
// relative forms), calls of the add-in's functions with arguments that may be left out
// (F(1,,3)), parentheses and the operators + - * / ^ with unary minus, in Excel's precedence:
// unary minus binds tightest (-2^2 is 4), then ^ (left-associative: 2^3^2 is 64), then * and
// /, then + and -. Excel's limits hold: at most 8,192 characters (the leading "=" included),
// 64 nested function levels, 255 arguments per call and 255 characters per text.
//
// A formula is parsed once into a postfix program and evaluated by a stack machine
// (evaluate.h); neither recurses, so no input can exhaust the call stack. parse_formula is a
// plain function of the text, free of the add-in and of the platform.
#ifndef TELMAROK_HOST_FORMULA_H
#define TELMAROK_HOST_FORMULA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace xlhost {

constexpr std::size_t max_formula_length = 8192;  // UTF-16 units, the "=" included
constexpr int max_nesting = 64;                   // nested function calls
constexpr std::size_t max_call_arguments = 255;
constexpr std::size_t max_text_literal = 255;     // UTF-16 units of one text in a formula
constexpr std::int32_t max_rows = 1048576;        // Excel's grid: rows 1 to 1048576,
constexpr std::int32_t max_columns = 16384;       // columns A to XFD
constexpr std::size_t max_cell_text = 32767;      // UTF-16 units of one cell's text

struct CellRef {
  std::int32_t row = 0, column = 0;  // from 0
};

// "A1", "XFD1048576".
std::string cell_name(CellRef cell);

struct Instruction {
  enum Op : std::uint8_t {
    number,     // push numbers[index]
    text,       // push texts[index]
    boolean,    // push TRUE (index 1) or FALSE (index 0)
    error,      // push the error value with code index
    missing,    // push an argument left out
    reference,  // push the value of the cell references[index]
    name,       // push #NAME? for the unknown name texts[index]
    negate,     // unary minus
    add, subtract, multiply, divide, power,
    call,       // call calls[index] with its arguments on the stack
  } op;
  std::uint32_t index;
};

struct Call {
  std::string name;        // as written
  std::uint32_t arguments; // how many the formula passes
  int function = -1;       // the registered function, once linked (evaluate.h); -1 unknown
};

struct Formula {
  std::vector<Instruction> code;  // postfix
  std::vector<double> numbers;
  std::vector<std::string> texts;
  std::vector<CellRef> references;
  std::vector<Call> calls;
};

// Why Excel would not accept a formula: what Excel says, and what is wrong where.
struct Refusal {
  std::string excel;
  std::string detail;
};

extern const char* const refusal_syntax;     // "There's a problem with this formula."
extern const char* const refusal_arguments;  // too many arguments for a function

// Parses a formula; the leading "=" may be left out. False, with the reason, for a formula
// that Excel would not accept or that xlhost cannot evaluate (a range such as A1:B2).
bool parse_formula(std::string_view text, Formula& out, Refusal& why);

// Reads a number as Excel reads one in a cell or in a text: optional sign, digits with an
// optional decimal point, an optional exponent, surrounding spaces allowed. False for anything
// else, and for a number beyond the largest double, which Excel refuses.
bool read_number(std::string_view text, double& x);

// The value as a cell in General format shows it: numbers with up to `digits` significant
// digits (15 like Excel, or 17 to see every bit), a NaN or infinity as #NUM!, -0 as 0.
std::string display(const Value& value, int digits);

// The cell text of an Excel error code, e.g. "#DIV/0!"; `otherwise` for a code Excel does not have.
const char* error_name(int code, const char* otherwise);
// The error code of a cell text such as "#n/a" (any case), or -1.
int error_code_of(std::string_view text);

}  // namespace xlhost

#endif
