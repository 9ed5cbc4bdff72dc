// Evaluation of parsed formulas as Excel 365 calculates them.
//
// Operators: arithmetic (+ - * / ^, unary minus, %) converts each operand to a number as
// to_number does; & joins texts (a number as General format shows it, with up to 15 digits);
// the comparisons order numbers before texts before FALSE before TRUE, texts without regard
// to the case of ASCII letters, an empty cell as 0, "" or FALSE after what it meets. The
// first error among the operands, left first, is the result.
//
// Arrays (dynamic arrays): a range of more than one cell or an array where an operator or a
// function's argument takes one value makes the operation apply to each element. Several
// such operands combine element by element; one of a single row is repeated down, one of a
// single column across (a row with a column gives a grid), and where sizes differ otherwise
// the result is as large as the largest and #N/A where an operand has no element. @ takes
// one value of a range: the cell in the formula's own row or column (#VALUE! when there is
// none), the first of an array.
//
// Built-in functions, with Excel's documented semantics:
//   SUM AVERAGE MIN MAX COUNT  over numbers; in ranges and arrays only numbers count (texts,
//     TRUE/FALSE and empty cells are skipped), a value given directly is converted (COUNT
//     skips what does not convert); an error is the result, but COUNT skips errors; AVERAGE
//     of no numbers is #DIV/0!, MIN and MAX of none 0. Sums add in the order written.
//   AND OR  over logical values: numbers are TRUE unless 0; texts and empty cells in ranges
//     are skipped; #VALUE! when no logical value is left.
//   ABS SQRT EXP LN LOG10 POWER ROUND NOT ISNUMBER ISERROR IF IFERROR  apply to each element;
//     ROUND rounds half away from zero on the number's 15 significant decimal digits.
//   NA PI.
// They compute in IEEE doubles: SQRT, ABS and the operators are exact to the rounding; EXP
// and LN are the library's own exp and log (the same bits on every target); LOG10, POWER and
// ^ are the platform's C library. Where Excel
// does not publish its algorithm its last bit may differ from xlhost's.
//
// Calls of the add-in's registered functions convert each argument for its type letter:
//   B  a double: a number as it is, TRUE/FALSE as 1/0, a text that reads as a number as that
//      number, any other text #VALUE!, an empty cell or an argument left out 0;
//   J  a 32-bit integer: the same number, cut toward zero; #NUM! outside the integer's range;
//   P/Q an XLOPER/XLOPER12 holding the value as it is (a text, a number, a Boolean, an error,
//      xltypeNil for an empty cell, xltypeMissing for an argument left out).
// A result of xltypeMulti is an array, which spills.
// An error value in a B or J argument is the result, and the function is not called. Each
// function is called through a pointer of exactly the C type that its type text states.
#ifndef TELMAROK_HOST_EVALUATE_H
#define TELMAROK_HOST_EVALUATE_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/excel_stand_in.h"
#include "host/formula.h"
#include "host/value.h"

namespace xlhost {

// Arguments of one type letter beyond this count are not passed by this host.
constexpr std::size_t max_host_arguments = 16;
// The most values an array may hold in xlhost: 4 full columns of Excel's grid.
constexpr std::size_t max_array_values = 4 * static_cast<std::size_t>(max_rows);

// The cells a formula refers to.
class Cells {
 public:
  virtual ~Cells() = default;
  // The value of the cell, or null for an empty cell.
  virtual const Value* value(CellRef cell) const = 0;
  // The number of rows and columns of the used range, over which whole columns and rows run.
  virtual CellRef used() const = 0;
};

// A formula's value: one value, or an array of them (which a sheet spills).
struct Result {
  Value value;
  std::shared_ptr<const Array> array;  // set when the value is an array of more than one
};

// A result as a cell shows it, an array as Excel writes an array constant: {1,2;3,4}.
std::string display(const Result& result, int digits);

class Evaluator {
 public:
  // The registered functions, as the stand-in Excel recorded them; `library` supplies
  // xlAutoFree and xlAutoFree12 for returned values marked xlbitDLLFree.
  Evaluator(const std::vector<Registered>& functions, const Library* library);

  // Resolves the names of the formula's calls: the built-ins, then the registered functions.
  // Unknown names stay unresolved (the cell shows #NAME?) and are listed in `unknown`. False,
  // with the reason, for a call that Excel would refuse (more or fewer arguments than the
  // function takes) or that this host cannot make.
  bool link(Formula& formula, Refusal& why, std::vector<std::string>& unknown) const;

  // Evaluates a linked formula in the cell `at`, its references moved from the formula's
  // origin as a copy's are. Without `cells` every reference is to an empty cell.
  Result evaluate(const Formula& formula, const Cells* cells = nullptr, CellRef at = {});

  // Begins a calculation of a sheet in the order of its references: from here on, SUM,
  // AVERAGE, MIN, MAX, COUNT, AND and OR of one range are calculated once and remembered, as
  // every formula in a range is calculated before any formula that reads the range.
  void begin_calculation();

  // What xlhost did not evaluate in the last formula (its value is then #VALUE!); empty if nothing.
  const std::string& limit() const { return limit_; }

 private:
  struct Plan {
    const Registered* function;
    char result, argument;   // type letters: B, J, P or Q
    std::size_t arguments;   // how many the function takes
    std::string why_not;     // non-empty when this host cannot call it
  };
  // A value on the evaluation stack: one value, a reference (absolute, whole columns and rows
  // cut to the used range) or an array.
  struct Operand {
    enum class Kind : std::uint8_t { value, area, array } kind = Kind::value;
    Value value;
    Area area;
    std::shared_ptr<const Array> array;
  };
  Value call(const Plan& plan, const Value* arguments, std::size_t count);
  Operand call_lifted(const Call& c, Operand* arguments);
  Operand builtin(int id, Operand* arguments, std::size_t count);
  Operand builtin_over_values(int id, Operand* arguments, std::size_t count);
  template <class F>
  Operand lift(Operand* operands, std::size_t count, F f);
  Value element(const Operand& operand, std::int32_t row, std::int32_t column) const;
  Value scalar(const Operand& operand) const;

  struct CallBuffers {
    std::vector<double> b;
    std::vector<std::int32_t> j;
    std::vector<XLOPER> opers;
    std::vector<XLOPER12> opers12;
    std::vector<XLOPER*> p;
    std::vector<XLOPER12*> q;
    std::vector<std::string> texts;
    std::vector<std::basic_string<XLCHAR>> texts12;
  } buffers_;
  std::vector<Plan> plans_;
  std::shared_ptr<const Array> returned_;  // an array the last call returned
  struct RangeKey {
    std::size_t operator()(const std::pair<int, Area>& k) const {
      std::size_t h = static_cast<std::size_t>(k.first);
      for (std::int32_t x : {k.second.first.row, k.second.first.column, k.second.last.row, k.second.last.column})
        h = h * 1000003u ^ static_cast<std::uint32_t>(x);
      return h;
    }
  };
  struct SameRange {
    bool operator()(const std::pair<int, Area>& a, const std::pair<int, Area>& b) const {
      return a.first == b.first && a.second.first.row == b.second.first.row &&
             a.second.first.column == b.second.first.column && a.second.last.row == b.second.last.row &&
             a.second.last.column == b.second.last.column;
    }
  };
  bool remember_ranges_ = false;
  std::unordered_map<std::pair<int, Area>, Value, RangeKey, SameRange> ranges_;  // (function, range) -> value
  std::unordered_map<std::string, int> by_name_;  // upper-case name -> plan
  void* free4_ = nullptr;
  void* free12_ = nullptr;
  std::vector<Operand> stack_;
  std::vector<Value> elements_;
  const Cells* cells_ = nullptr;
  CellRef used_;
  std::string limit_;
};

// Excel's conversion of a value to a number (for arithmetic, and for B and J arguments): false
// with the error code when there is none.
bool to_number(const Value& value, double& x, int& error);

}  // namespace xlhost

#endif
