#include "host/evaluate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/ascii.h"
#include "numerics/internal.h"

namespace xlhost {

// Excel's error values, in the order of their codes.
namespace {
struct ErrorName {
  int code;
  const char* name;
};
constexpr ErrorName error_names[] = {
    {xlerrNull, "#NULL!"}, {xlerrDiv0, "#DIV/0!"}, {xlerrValue, "#VALUE!"}, {xlerrRef, "#REF!"},
    {xlerrName, "#NAME?"}, {xlerrNum, "#NUM!"},    {xlerrNA, "#N/A"},       {error_spill, "#SPILL!"},
};
}  // namespace

const char* error_name(int code, const char* otherwise) {
  for (const ErrorName& e : error_names)
    if (e.code == code) return e.name;
  return otherwise;
}

// #SPILL! is no value one can type: only the seven before it are.
constexpr std::size_t typed_errors = 7;

int error_code_of(std::string_view text) {
  for (std::size_t i = 0; i < typed_errors; ++i)
    if (same_ascii_text(text, error_names[i].name)) return error_names[i].code;
  return -1;
}

int error_code_at(std::string_view text, std::size_t& length) {
  for (std::size_t i = 0; i < typed_errors; ++i) {
    const ErrorName& e = error_names[i];
    std::string_view n(e.name);
    if (same_ascii_text(text.substr(0, n.size()), n)) {
      length = n.size();
      return e.code;
    }
  }
  return -1;
}

namespace {

std::string full_number(double x) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// The C type of each type letter, as Excel passes it.
template <char Letter> struct CType;
template <> struct CType<'B'> { using type = double; };
template <> struct CType<'J'> { using type = std::int32_t; };
template <> struct CType<'P'> { using type = XLOPER*; };
template <> struct CType<'Q'> { using type = XLOPER12*; };

template <std::size_t, class T>
using Same = T;

// Calls f as R f(A, A, ...) with N arguments, the calling convention of Excel's callbacks.
template <class R, class A, std::size_t... I>
R call_exact(void* f, const A* a, std::index_sequence<I...>) {
  using Function = R(XL_CALL*)(Same<I, A>...);
  return reinterpret_cast<Function>(f)(a[I]...);
}

template <class R, class A, std::size_t N>
R call_with_count(void* f, const A* a) {
  return call_exact<R, A>(f, a, std::make_index_sequence<N>());
}

template <class R, class A, std::size_t... N>
R call_any(void* f, const A* a, std::size_t n, std::index_sequence<N...>) {
  using Caller = R (*)(void*, const A*);
  static constexpr Caller callers[] = {&call_with_count<R, A, N>...};
  return callers[n](f, a);
}

template <class R, class A>
R call_uniform(void* f, const std::vector<A>& a) {
  return call_any<R, A>(f, a.data(), a.size(), std::make_index_sequence<max_host_arguments + 1>());
}

template <class R>
R call_with(void* f, char kind, const std::vector<double>& b, const std::vector<std::int32_t>& j,
            const std::vector<XLOPER*>& p, const std::vector<XLOPER12*>& q) {
  switch (kind) {
    case 'B': return call_uniform<R>(f, b);
    case 'J': return call_uniform<R>(f, j);
    case 'P': return call_uniform<R>(f, p);
    default: return call_uniform<R>(f, q);
  }
}

template <class Oper>
Value plain_value(const Oper& e) {
  switch (xl_plain_type(e.xltype)) {
    case xltypeNum: return std::isfinite(e.val.num) ? Value::of_number(e.val.num) : Value::of_error(xlerrNum);
    case xltypeInt: return Value::of_number(e.val.w);
    case xltypeBool: return Value::of_boolean(e.val.xbool != 0);
    case xltypeErr: return Value::of_error(e.val.err);
    case xltypeStr: return Value::of_text(text_of(e));
    case xltypeNil: return Value::of_kind(Value::Kind::empty);
    default: return Value::of_error(xlerrValue);  // no array inside an array
  }
}

// Reads a value that the add-in returned as an XLOPER or XLOPER12, and gives it back as Excel
// does: through xlAutoFree / xlAutoFree12 when it carries xlbitDLLFree. An array
// (xltypeMulti) comes back in `array`, its first value as the result.
template <class Oper>
Value take_result(Oper* r, const std::string& shown, void* free_address, const char* free_name,
                  std::shared_ptr<const Array>& array) {
  if (!r) {
    trace("addin: " + shown + " = <null pointer>");
    return Value::of_error(xlerrNum);
  }
  if (session().trace) trace("addin: " + shown + " = " + describe(*r));
  Value v;
  switch (xl_plain_type(r->xltype)) {
    case xltypeNum: v = std::isfinite(r->val.num) ? Value::of_number(r->val.num) : Value::of_error(xlerrNum); break;
    case xltypeInt: v = Value::of_number(r->val.w); break;
    case xltypeBool: v = Value::of_boolean(r->val.xbool != 0); break;
    case xltypeErr: v = Value::of_error(r->val.err); break;
    case xltypeStr: v = Value::of_text(text_of(*r)); break;
    case xltypeNil:
    case xltypeMissing: v = Value::of_number(0); break;
    case xltypeMulti: {
      const auto rows = r->val.array.rows, columns = r->val.array.columns;
      if (!r->val.array.lparray || rows < 1 || columns < 1 ||
          static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) > max_array_values) {
        fault(shown + " returned an array of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
              " columns" + (r->val.array.lparray ? "" : " without its values"));
        v = Value::of_error(xlerrValue);
        break;
      }
      auto values = std::make_shared<Array>();
      values->rows = rows;
      values->columns = columns;
      values->values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
      for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); ++i)
        values->values.push_back(plain_value(r->val.array.lparray[i]));
      v = values->values[0];
      array = std::move(values);
      break;
    }
    default:
      fault(shown + " returned " + describe(*r) + ", which is no value of a cell");
      v = Value::of_error(xlerrValue);
  }
  if (r->xltype & xlbitXLFree) fault(shown + " returned a value marked xlbitXLFree, which Excel never lent it");
  if (r->xltype & xlbitDLLFree) {
    using Free = void(XL_CALL*)(Oper*);
    if (!free_address) {
      fault(shown + " returned a value with xlbitDLLFree, but the add-in exports no " + std::string(free_name) +
            " to take it back");
    } else {
      if (session().trace) trace(std::string("addin: ") + free_name + "(" + describe(*r) + ")");
      reinterpret_cast<Free>(free_address)(r);
    }
  }
  return v;
}

// A value as an XLOPER or XLOPER12 argument: the value as it is. Texts go into `storage`.
template <class Oper, class Text>
void to_oper(const Value& v, Oper& o, std::vector<Text>& storage) {
  o = Oper{};
  switch (v.kind) {
    case Value::Kind::number:
      o.xltype = xltypeNum;
      o.val.num = v.number;
      break;
    case Value::Kind::boolean:
      o.xltype = xltypeBool;
      o.val.xbool = v.number != 0;
      break;
    case Value::Kind::error:
      o.xltype = xltypeErr;
      o.val.err = static_cast<decltype(o.val.err)>(v.error_code);
      break;
    case Value::Kind::empty: o.xltype = xltypeNil; break;
    case Value::Kind::missing: o.xltype = xltypeMissing; break;
    case Value::Kind::text: {
      Text units;
      if constexpr (sizeof(Oper) == sizeof(XLOPER12)) {
        std::u16string u = utf16_from_utf8(v.text);
        if (u.size() > max_cell_text) {  // the longest text of a cell, never cut inside a pair
          std::size_t keep = max_cell_text;
          if (u[keep - 1] >= 0xD800 && u[keep - 1] <= 0xDBFF) --keep;
          u.resize(keep);
        }
        units.push_back(static_cast<typename Text::value_type>(u.size()));
        units.append(u.begin(), u.end());
      } else {
        std::string b = ansi_from_utf8(v.text);
        if (b.size() > 255) b.resize(255);
        units.push_back(static_cast<char>(b.size()));
        units += b;
      }
      units.push_back(0);
      storage.push_back(std::move(units));
      o.xltype = xltypeStr;
      o.val.str = &storage.back()[0];
      break;
    }
  }
}

}  // namespace


Evaluator::Evaluator(const std::vector<Registered>& functions, const Library* library) {
  if (library) {
    free4_ = library->symbol("xlAutoFree");
    free12_ = library->symbol("xlAutoFree12");
  }
  for (const Registered& r : functions) {
    Plan plan{&r, 'B', 'B', 0, ""};
    std::string letters;
    for (char c : r.type_text) {
      const XLTypeChar* t = xl_type_char(c);
      if (!t || !t->mark) letters.push_back(c);  // the marks change nothing of a call
    }
    auto callable = [](char c) { return c == 'B' || c == 'J' || c == 'P' || c == 'Q'; };
    if (letters.empty() || !callable(letters[0])) {
      plan.why_not = r.function_text + " returns the type text \"" + r.type_text + "\", which this host cannot call";
    } else {
      plan.result = letters[0];
      plan.arguments = letters.size() - 1;
      plan.argument = plan.arguments ? letters[1] : 'B';
      for (std::size_t i = 1; i < letters.size(); ++i)
        if (letters[i] != plan.argument || !callable(letters[i]))
          plan.why_not = r.function_text + " has the type text \"" + r.type_text +
                         "\"; this host calls functions whose arguments are all B, all J, all P or all Q";
      if (plan.arguments > max_host_arguments)
        plan.why_not = r.function_text + " takes " + std::to_string(plan.arguments) + " arguments; this host passes at most " +
                       std::to_string(max_host_arguments);
    }
    by_name_.emplace(ascii_upper(r.function_text), static_cast<int>(plans_.size()));
    plans_.push_back(std::move(plan));
  }
}

Value Evaluator::call(const Plan& plan, const Value* arguments, std::size_t count) {
  const char kind = plan.argument;
  const std::size_t n = plan.arguments;
  // The argument storage is kept from call to call (calls do not nest: arguments are
  // evaluated before the call).
  std::vector<double>& b = buffers_.b;
  std::vector<std::int32_t>& j = buffers_.j;
  std::vector<XLOPER>& opers = buffers_.opers;
  std::vector<XLOPER12>& opers12 = buffers_.opers12;
  std::vector<XLOPER*>& p = buffers_.p;
  std::vector<XLOPER12*>& q = buffers_.q;
  std::vector<std::string>& texts = buffers_.texts;
  std::vector<std::basic_string<XLCHAR>>& texts12 = buffers_.texts12;
  b.clear(), j.clear(), p.clear(), q.clear(), texts.clear(), texts12.clear();
  static const Value missing = Value::of_kind(Value::Kind::missing);  // arguments not given
  if (kind == 'P') opers.resize(n), texts.reserve(n);
  if (kind == 'Q') opers12.resize(n), texts12.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& a = i < count ? arguments[i] : missing;
    if (kind == 'B' || kind == 'J') {
      double x = 0;
      int error = 0;
      if (!to_number(a, x, error)) return Value::of_error(error);
      if (kind == 'B') {
        b.push_back(x);
      } else {
        double t = std::trunc(x);
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) return Value::of_error(xlerrNum);
        j.push_back(static_cast<std::int32_t>(t));
      }
    } else if (kind == 'P') {
      to_oper(a, opers[i], texts);
      p.push_back(&opers[i]);
    } else {
      to_oper(a, opers12[i], texts12);
      q.push_back(&opers12[i]);
    }
  }
  void* f = plan.function->address;
  std::string shown;
  if (session().trace) {
    shown = plan.function->procedure + "(";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) shown += ", ";
      if (kind == 'B') shown += full_number(b[i]);
      else if (kind == 'J') shown += std::to_string(j[i]) + " (integer)";
      else if (kind == 'P') shown += describe(opers[i]);
      else shown += describe(opers12[i]);
    }
    shown += ")";
  }
  switch (plan.result) {
    case 'B': {
      double r = call_with<double>(f, kind, b, j, p, q);
      if (session().trace) trace("addin: " + shown + " = " + full_number(r));
      return std::isfinite(r) ? Value::of_number(r) : Value::of_error(xlerrNum);
    }
    case 'J': {
      std::int32_t r = call_with<std::int32_t>(f, kind, b, j, p, q);
      if (session().trace) trace("addin: " + shown + " = " + std::to_string(r) + " (integer)");
      return Value::of_number(r);
    }
    // A value returned by pointer is called for as void*: the one C type that a function can
    // be defined with and be called by under either API (a "?" result is P under API 4 and Q
    // under API 12), with the same return register as XLOPER* and XLOPER12*.
    case 'P': {
      if (shown.empty()) shown = plan.function->procedure + "(...)";
      return take_result(static_cast<XLOPER*>(call_with<void*>(f, kind, b, j, p, q)), shown, free4_, "xlAutoFree", returned_);
    }
    default: {
      if (shown.empty()) shown = plan.function->procedure + "(...)";
      return take_result(static_cast<XLOPER12*>(call_with<void*>(f, kind, b, j, p, q)), shown, free12_, "xlAutoFree12", returned_);
    }
  }
}

namespace {

using Kind = Value::Kind;

Value number_or_error(double r) { return std::isfinite(r) ? Value::of_number(r) : Value::of_error(xlerrNum); }

// Excel's conversion to TRUE/FALSE: numbers are TRUE unless 0, the texts TRUE and FALSE in
// any case, an empty cell FALSE; #VALUE! for other texts.
bool to_logical(const Value& v, bool& b, int& error) {
  switch (v.kind) {
    case Kind::number:
    case Kind::boolean: b = v.number != 0; return true;
    case Kind::empty:
    case Kind::missing: b = false; return true;
    case Kind::text:
      if (same_ascii_text(v.text, "TRUE") || same_ascii_text(v.text, "FALSE")) {
        b = same_ascii_text(v.text, "TRUE");
        return true;
      }
      error = xlerrValue;
      return false;
    case Kind::error: error = v.error_code; return false;
  }
  return false;
}

// A value as & joins it: a number as General format shows it.
std::string joined_text(const Value& v) {
  switch (v.kind) {
    case Kind::text: return v.text;
    case Kind::empty:
    case Kind::missing: return std::string();
    default: return display(v, 15);
  }
}

Value power(double a, double b) {
  if (a == 0 && b == 0) return Value::of_error(xlerrNum);
  if (a == 0 && b < 0) return Value::of_error(xlerrDiv0);
  return number_or_error(std::pow(a, b));
}

// -1, 0 or 1 as Excel orders two values: numbers, then texts (ASCII case folded), then FALSE
// and TRUE; an empty cell is 0, "" or FALSE as the other value is a number, a text or a logical.
int compare(Value a, Value b) {
  auto blank = [](const Value& v) { return v.kind == Kind::empty || v.kind == Kind::missing; };
  if (blank(a) && blank(b)) return 0;
  auto fill = [](Value& v, const Value& other) {
    if (other.kind == Kind::text) v = Value::of_text(std::string());
    else if (other.kind == Kind::boolean) v = Value::of_boolean(false);
    else v = Value::of_number(0);
  };
  if (blank(a)) fill(a, b);
  if (blank(b)) fill(b, a);
  auto rank = [](const Value& v) { return v.kind == Kind::number ? 0 : v.kind == Kind::text ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (a.kind == Kind::text) {
    std::string x = ascii_upper(a.text), y = ascii_upper(b.text);
    return x < y ? -1 : x == y ? 0 : 1;
  }
  return a.number < b.number ? -1 : a.number == b.number ? 0 : 1;
}

Value binary(Instruction::Op op, const Value& left, const Value& right) {
  if (left.kind == Kind::error) return left;
  if (op >= Instruction::equal) {
    if (right.kind == Kind::error) return right;
    int c = compare(left, right);
    switch (op) {
      case Instruction::equal: return Value::of_boolean(c == 0);
      case Instruction::not_equal: return Value::of_boolean(c != 0);
      case Instruction::less: return Value::of_boolean(c < 0);
      case Instruction::less_equal: return Value::of_boolean(c <= 0);
      case Instruction::greater: return Value::of_boolean(c > 0);
      default: return Value::of_boolean(c >= 0);
    }
  }
  if (op == Instruction::join) {
    if (right.kind == Kind::error) return right;
    std::string text = joined_text(left);
    text += joined_text(right);
    if (text.size() > 32767 * 3) return Value::of_error(xlerrValue);  // past the longest text of a cell
    return Value::of_text(std::move(text));
  }
  double a = 0, b = 0;
  int error = 0;
  if (!to_number(left, a, error) || !to_number(right, b, error)) return Value::of_error(error);
  switch (op) {
    case Instruction::add: return number_or_error(a + b);
    case Instruction::subtract: return number_or_error(a - b);
    case Instruction::multiply: return number_or_error(a * b);
    case Instruction::divide: return b == 0 ? Value::of_error(xlerrDiv0) : number_or_error(a / b);
    default: return power(a, b);
  }
}

Value unary(Instruction::Op op, const Value& v) {
  double x = 0;
  int error = 0;
  if (!to_number(v, x, error)) return Value::of_error(error);
  return op == Instruction::negate ? Value::of_number(-x) : Value::of_number(x / 100);
}

// ROUND: half away from zero at `digits` decimals of the number as Excel holds it, its 15
// significant decimal digits; the digits are rounded as decimals and read back correctly
// rounded, so 2.675 rounds to 2.68 as in Excel.
Value round_number(double x, double d) {
  double digits = std::trunc(d);
  if (x == 0 || !std::isfinite(x)) return Value::of_number(x == 0 ? 0 : x);
  if (digits > 400) return Value::of_number(x);
  if (digits < -400) return Value::of_number(0);
  char buffer[40];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific, 14);
  *r.ptr = 0;
  // buffer: d.dddddddddddddde±X
  char mantissa[16];
  mantissa[0] = buffer[0];
  for (int i = 0; i < 14; ++i) mantissa[i + 1] = buffer[i + 2];
  int exponent = std::atoi(buffer + 17);
  const int kept = exponent + 1 + static_cast<int>(digits);  // significant digits kept
  if (kept >= 15) return Value::of_number(x);
  double magnitude = 0;
  if (kept >= 0) {
    std::string out(mantissa, mantissa + kept);
    bool up = mantissa[kept] >= '5';
    int power10 = exponent + 1 - kept;  // the value of out's last digit
    if (up) {
      int k = kept - 1;
      for (; k >= 0 && out[static_cast<std::size_t>(k)] == '9'; --k) out[static_cast<std::size_t>(k)] = '0';
      if (k >= 0) ++out[static_cast<std::size_t>(k)];
      else out.insert(out.begin(), '1');
    }
    if (out.empty()) out = "0";
    out += "e" + std::to_string(power10);
    magnitude = std::strtod(out.c_str(), nullptr);
  }
  return number_or_error(x < 0 ? -magnitude : magnitude);
}

enum Builtin : int {
  b_sum, b_average, b_min, b_max, b_count, b_and, b_or,          // over all their values
  b_abs, b_sqrt, b_exp, b_ln, b_log10, b_power, b_round, b_not,  // each element
  b_isnumber, b_iserror, b_if, b_iferror,
  b_na, b_pi,
};
struct BuiltinName {
  const char* name;
  std::uint32_t least, most;  // arguments
};
constexpr BuiltinName builtins[] = {
    {"SUM", 1, 255},     {"AVERAGE", 1, 255}, {"MIN", 1, 255},  {"MAX", 1, 255},   {"COUNT", 1, 255},
    {"AND", 1, 255},     {"OR", 1, 255},      {"ABS", 1, 1},    {"SQRT", 1, 1},    {"EXP", 1, 1},
    {"LN", 1, 1},        {"LOG10", 1, 1},     {"POWER", 2, 2},  {"ROUND", 2, 2},   {"NOT", 1, 1},
    {"ISNUMBER", 1, 1},  {"ISERROR", 1, 1},   {"IF", 2, 3},     {"IFERROR", 2, 2}, {"NA", 0, 0},
    {"PI", 0, 0},
};
constexpr int aggregate_builtins = b_or + 1;

// One element's value of the functions that apply to each element.
Value elementwise(int id, const Value* a, std::size_t n) {
  double x = 0, y = 0;
  int error = 0;
  bool b = false;
  switch (id) {
    case b_isnumber: return Value::of_boolean(a[0].kind == Kind::number);
    case b_iserror: return Value::of_boolean(a[0].kind == Kind::error);
    case b_iferror: {
      const Value& v = a[0].kind == Kind::error ? a[1] : a[0];
      return v.kind == Kind::missing ? Value::of_number(0) : v;
    }
    case b_if: {
      if (!to_logical(a[0], b, error)) return Value::of_error(error);
      if (!b && n < 3) return Value::of_boolean(false);
      const Value& v = b ? a[1] : a[2];
      return v.kind == Kind::missing ? Value::of_number(0) : v;
    }
    case b_not:
      if (!to_logical(a[0], b, error)) return Value::of_error(error);
      return Value::of_boolean(!b);
    default: break;
  }
  if (!to_number(a[0], x, error)) return Value::of_error(error);
  if (n > 1 && !to_number(a[1], y, error)) return Value::of_error(error);
  switch (id) {
    case b_abs: return Value::of_number(std::fabs(x));
    case b_sqrt: return x < 0 ? Value::of_error(xlerrNum) : Value::of_number(std::sqrt(x));
    case b_exp: return number_or_error(telmarok::exp(x));
    case b_ln: return x <= 0 ? Value::of_error(xlerrNum) : number_or_error(telmarok::log(x));
    case b_log10: return x <= 0 ? Value::of_error(xlerrNum) : number_or_error(std::log10(x));
    case b_power: return power(x, y);
    default: return round_number(x, y);  // b_round
  }
}

}  // namespace

bool to_number(const Value& v, double& x, int& error) {
  switch (v.kind) {
    case Kind::number:
    case Kind::boolean: x = v.number; return true;
    case Kind::empty:
    case Kind::missing: x = 0; return true;
    case Kind::text:
      if (read_number(v.text, x)) return true;
      error = xlerrValue;
      return false;
    case Kind::error: error = v.error_code; return false;
  }
  return false;
}

std::string display(const Result& r, int digits) {
  if (!r.array) return display(r.value, digits);
  std::string out = "{";
  for (std::int32_t i = 0; i < r.array->rows; ++i)
    for (std::int32_t j = 0; j < r.array->columns; ++j) {
      if (i || j) out += j ? "," : ";";
      const Value& v = r.array->at(i, j);
      if (v.kind == Kind::text) {
        out += '"';
        for (char c : v.text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
      } else {
        out += display(v, digits);
      }
    }
  return out + "}";
}

bool Evaluator::link(Formula& formula, Refusal& why, std::vector<std::string>& unknown) const {
  for (Call& c : formula.calls) {
    const std::string name = ascii_upper(c.name);
    c.builtin = -1;
    c.function = -1;
    for (int id = 0; id < static_cast<int>(std::size(builtins)); ++id) {
      const BuiltinName& b = builtins[id];
      if (name != b.name) continue;
      if (c.arguments < b.least || c.arguments > b.most) {
        why.excel = c.arguments < b.least ? refusal_few_arguments : refusal_arguments;
        why.detail = std::string(b.name) + " takes " +
                     (b.least == b.most ? std::to_string(b.least) : std::to_string(b.least) + " to " + std::to_string(b.most)) +
                     " argument" + (b.most == 1 ? "" : "s") + ", not " + std::to_string(c.arguments);
        why.host_limit = false;
        return false;
      }
      c.builtin = id;
      break;
    }
    if (c.builtin >= 0) continue;
    auto found = by_name_.find(name);
    if (found == by_name_.end()) {
      unknown.push_back(c.name);
      continue;
    }
    const Plan& plan = plans_[static_cast<std::size_t>(found->second)];
    if (c.arguments > plan.arguments) {
      why.excel = refusal_arguments;
      why.detail = plan.function->function_text + " takes " + std::to_string(plan.arguments) + " argument" +
                   (plan.arguments == 1 ? "" : "s") + " (" + plan.function->argument_text + "), not " +
                   std::to_string(c.arguments);
      why.host_limit = false;
      return false;
    }
    if (!plan.why_not.empty()) {
      why.excel = host_limit;
      why.detail = plan.why_not;
      why.host_limit = true;
      return false;
    }
    c.function = found->second;
  }
  for (const Instruction& i : formula.code)
    if (i.op == Instruction::name) unknown.push_back(formula.texts[i.index]);
  return true;
}

namespace {
std::int32_t rows_of(const Area& a) { return a.last.row - a.first.row + 1; }
std::int32_t columns_of(const Area& a) { return a.last.column - a.first.column + 1; }
}  // namespace

Value Evaluator::element(const Operand& o, std::int32_t row, std::int32_t column) const {
  switch (o.kind) {
    case Operand::Kind::value: return o.value;
    case Operand::Kind::array: return o.array->at(row, column);
    case Operand::Kind::area: break;
  }
  const Value* v = cells_ ? cells_->value(CellRef{o.area.first.row + row, o.area.first.column + column}) : nullptr;
  return v ? *v : Value::of_kind(Kind::empty);
}

// The one value of an operand that holds one (a single cell, an array of one).
Value Evaluator::scalar(const Operand& o) const { return element(o, 0, 0); }

template <class F>
Evaluator::Operand Evaluator::lift(Operand* a, std::size_t n, F f) {
  std::int32_t rows = 1, columns = 1;
  bool several = false;
  auto size_of = [](const Operand& o, std::int32_t& r, std::int32_t& c) {
    r = c = 1;
    if (o.kind == Operand::Kind::area) r = rows_of(o.area), c = columns_of(o.area);
    else if (o.kind == Operand::Kind::array) r = o.array->rows, c = o.array->columns;
  };
  std::int32_t r = 0, c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    size_of(a[i], r, c);
    several = several || r > 1 || c > 1;
    rows = std::max(rows, r);
    columns = std::max(columns, c);
  }
  elements_.resize(n);
  Operand out;
  if (!several) {
    for (std::size_t i = 0; i < n; ++i) elements_[i] = scalar(a[i]);
    out.value = f(elements_.data(), n);
    return out;
  }
  if (static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) > max_array_values) {
    limit_ = "arrays of more than " + std::to_string(max_array_values) + " values (this one has " + std::to_string(rows) +
             " rows and " + std::to_string(columns) + " columns)";
    out.value = Value::of_error(xlerrValue);
    return out;
  }
  auto array = std::make_shared<Array>();
  array->rows = rows;
  array->columns = columns;
  array->values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < columns; ++j) {
      for (std::size_t k = 0; k < n; ++k) {
        size_of(a[k], r, c);
        std::int32_t ii = r == 1 ? 0 : i, jj = c == 1 ? 0 : j;
        elements_[k] = ii < r && jj < c ? element(a[k], ii, jj) : Value::of_error(xlerrNA);
      }
      array->values.push_back(f(elements_.data(), n));
    }
  out.kind = Operand::Kind::array;
  out.array = std::move(array);
  return out;
}

Evaluator::Operand Evaluator::builtin(int id, Operand* a, std::size_t n) {
  Operand out;
  if (id == b_na) {
    out.value = Value::of_error(xlerrNA);
    return out;
  }
  if (id == b_pi) {
    out.value = Value::of_number(3.141592653589793);
    return out;
  }
  if (id >= aggregate_builtins) return lift(a, n, [id](const Value* v, std::size_t k) { return elementwise(id, v, k); });

  // One range alone, during a sheet's calculation: its value may be known already.
  const bool remembered = remember_ranges_ && n == 1 && a[0].kind == Operand::Kind::area && !a[0].area.single();
  if (remembered) {
    auto known = ranges_.find({id, a[0].area});
    if (known != ranges_.end()) {
      out.value = known->second;
      return out;
    }
    out = builtin_over_values(id, a, n);
    ranges_.emplace(std::make_pair(id, a[0].area), out.value);
    return out;
  }
  return builtin_over_values(id, a, n);
}

void Evaluator::begin_calculation() {
  remember_ranges_ = true;
  ranges_.clear();
}

Evaluator::Operand Evaluator::builtin_over_values(int id, Operand* a, std::size_t n) {
  Operand out;
  // The functions over all their values: each value, and whether it was given directly.
  double sum = 0, low = 0, high = 0;
  std::size_t count = 0;
  bool all = true, any = false, logical = false;
  int error = -1;
  auto take = [&](const Value& v, bool direct) {
    if (id == b_count) {
      double x = 0;
      int e = 0;
      if (v.kind == Kind::number || (direct && v.kind != Kind::empty && v.kind != Kind::error && to_number(v, x, e))) ++count;
      return true;
    }
    if (v.kind == Kind::error) {
      error = v.error_code;
      return false;
    }
    if (id == b_and || id == b_or) {
      bool b = false;
      int e = 0;
      if (direct && v.kind != Kind::empty) {
        if (!to_logical(v, b, e)) {
          error = e;
          return false;
        }
      } else if (v.kind == Kind::number || v.kind == Kind::boolean) {
        b = v.number != 0;
      } else {
        return true;
      }
      logical = true;
      all = all && b;
      any = any || b;
      return true;
    }
    double x = 0;
    if (v.kind == Kind::number) {
      x = v.number;
    } else if (direct && v.kind != Kind::empty) {
      int e = 0;
      if (!to_number(v, x, e)) {
        error = e;
        return false;
      }
    } else {
      return true;
    }
    sum += x;
    low = count ? std::min(low, x) : x;
    high = count ? std::max(high, x) : x;
    ++count;
    return true;
  };
  for (std::size_t i = 0; i < n && error < 0; ++i) {
    const Operand& o = a[i];
    if (o.kind == Operand::Kind::value) {
      take(o.value, true);
    } else if (o.kind == Operand::Kind::array) {
      for (const Value& v : o.array->values)
        if (!take(v, false)) break;
    } else {
      // Past the used range every cell is empty: nothing to take.
      bool go = true;
      const std::int32_t last_row = std::min(o.area.last.row, used_.row - 1);
      const std::int32_t last_column = std::min(o.area.last.column, used_.column - 1);
      for (std::int32_t r = o.area.first.row; go && r <= last_row; ++r)
        for (std::int32_t c = o.area.first.column; go && c <= last_column; ++c) {
          const Value* v = cells_ ? cells_->value(CellRef{r, c}) : nullptr;
          if (v) go = take(*v, false);
        }
    }
  }
  if (error >= 0) {
    out.value = Value::of_error(error);
    return out;
  }
  switch (id) {
    case b_sum: out.value = number_or_error(sum); break;
    case b_average: out.value = count ? number_or_error(sum / static_cast<double>(count)) : Value::of_error(xlerrDiv0); break;
    case b_min: out.value = Value::of_number(count ? low : 0); break;
    case b_max: out.value = Value::of_number(count ? high : 0); break;
    case b_count: out.value = Value::of_number(static_cast<double>(count)); break;
    case b_and: out.value = logical ? Value::of_boolean(all) : Value::of_error(xlerrValue); break;
    default: out.value = logical ? Value::of_boolean(any) : Value::of_error(xlerrValue); break;
  }
  return out;
}

Evaluator::Operand Evaluator::call_lifted(const Call& c, Operand* a) {
  if (c.builtin >= 0) return builtin(c.builtin, a, c.arguments);
  Operand out;
  if (c.function < 0) {
    out.value = Value::of_error(xlerrName);
    return out;
  }
  const Plan& plan = plans_[static_cast<std::size_t>(c.function)];
  if (plan.argument == 'P' || plan.argument == 'Q') {
    // Excel passes a range or an array to such an argument as one xltypeMulti value.
    for (std::size_t i = 0; i < c.arguments; ++i)
      if (a[i].kind == Operand::Kind::array ||
          (a[i].kind == Operand::Kind::area && !a[i].area.single())) {
        limit_ = "a range or an array given to " + plan.function->function_text +
                 ", whose arguments are XLOPERs (Excel passes an xltypeMulti)";
        out.value = Value::of_error(xlerrValue);
        return out;
      }
  }
  // An array the function returns is the result; where the function is called once per
  // element, an array in an element is #VALUE!, as no array holds arrays.
  returned_.reset();
  bool several = false;
  for (std::size_t i = 0; i < c.arguments; ++i)
    several = several || (a[i].kind == Operand::Kind::area && !a[i].area.single()) ||
              (a[i].kind == Operand::Kind::array && a[i].array->values.size() > 1);
  if (!several) {
    elements_.resize(c.arguments);
    for (std::size_t i = 0; i < c.arguments; ++i) elements_[i] = scalar(a[i]);
    out.value = call(plan, elements_.data(), c.arguments);
    if (returned_ && returned_->values.size() > 1) {
      out.kind = Operand::Kind::array;
      out.array = std::move(returned_);
    }
    returned_.reset();
    return out;
  }
  Operand out_values = lift(a, c.arguments, [this, &plan](const Value* v, std::size_t k) {
    Value r = call(plan, v, k);
    if (returned_) {
      returned_.reset();
      return Value::of_error(xlerrValue);
    }
    return r;
  });
  return out_values;
}

Result Evaluator::evaluate(const Formula& formula, const Cells* cells, CellRef at) {
  cells_ = cells;
  limit_.clear();
  stack_.clear();
  used_ = cells ? cells->used() : CellRef{0, 0};
  const CellRef used = used_;
  for (const Instruction& i : formula.code) {
    switch (i.op) {
      case Instruction::number: stack_.emplace_back().value = Value::of_number(formula.numbers[i.index]); break;
      case Instruction::text: stack_.emplace_back().value = Value::of_text(formula.texts[i.index]); break;
      case Instruction::boolean: stack_.emplace_back().value = Value::of_boolean(i.index != 0); break;
      case Instruction::error: stack_.emplace_back().value = Value::of_error(static_cast<int>(i.index)); break;
      case Instruction::missing: stack_.emplace_back().value = Value::of_kind(Kind::missing); break;
      case Instruction::name: stack_.emplace_back().value = Value::of_error(xlerrName); break;
      case Instruction::reference: {
        Operand& o = stack_.emplace_back();
        o.kind = Operand::Kind::area;
        o.area = shifted(formula.references[i.index], at.row - formula.origin.row, at.column - formula.origin.column);
        // Whole columns and rows run over the used range (at least one cell).
        if (o.area.whole == Area::whole_columns) o.area.last.row = std::max(used.row, 1) - 1;
        if (o.area.whole == Area::whole_rows) o.area.last.column = std::max(used.column, 1) - 1;
        break;
      }
      case Instruction::array: {
        Operand& o = stack_.emplace_back();
        o.kind = Operand::Kind::array;
        o.array = formula.arrays[i.index];
        break;
      }
      case Instruction::intersect: {
        Operand& o = stack_.back();
        if (o.kind == Operand::Kind::array) {
          o.value = o.array->at(0, 0);
          o.kind = Operand::Kind::value;
          o.array.reset();
        } else if (o.kind == Operand::Kind::area && !o.area.single()) {
          const Area a = o.area;
          const bool row = at.row >= a.first.row && at.row <= a.last.row;
          const bool column = at.column >= a.first.column && at.column <= a.last.column;
          CellRef cell{-1, -1};
          if (a.first.column == a.last.column) {
            if (row) cell = {at.row, a.first.column};
          } else if (a.first.row == a.last.row) {
            if (column) cell = {a.first.row, at.column};
          } else if (row && column) {
            cell = at;
          }
          if (cell.row < 0) {
            o.kind = Operand::Kind::value;
            o.value = Value::of_error(xlerrValue);
          } else {
            o.area.first = o.area.last = cell;
            o.area.whole = 0;
          }
        }
        break;
      }
      case Instruction::negate:
      case Instruction::percent: {
        const Instruction::Op op = i.op;
        Operand r = lift(&stack_.back(), 1, [op](const Value* v, std::size_t) { return unary(op, v[0]); });
        stack_.back() = std::move(r);
        break;
      }
      case Instruction::call: {
        const Call& c = formula.calls[i.index];
        std::size_t first = stack_.size() - c.arguments;
        Operand r = call_lifted(c, stack_.data() + first);
        stack_.resize(first);
        stack_.push_back(std::move(r));
        break;
      }
      default: {
        const Instruction::Op op = i.op;
        Operand r = lift(&stack_[stack_.size() - 2], 2, [op](const Value* v, std::size_t) { return binary(op, v[0], v[1]); });
        stack_.pop_back();
        stack_.back() = std::move(r);
      }
    }
  }
  Result result;
  if (stack_.empty()) return result;
  Operand& top = stack_.back();
  if (top.kind == Operand::Kind::array && top.array->rows * top.array->columns > 1) {
    result.array = std::move(top.array);
  } else if (top.kind == Operand::Kind::area && !top.area.single()) {
    const std::int32_t rows = rows_of(top.area), columns = columns_of(top.area);
    if (static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) > max_array_values) {
      limit_ = "arrays of more than " + std::to_string(max_array_values) + " values (the range has " + std::to_string(rows) +
               " rows and " + std::to_string(columns) + " columns)";
      result.value = Value::of_error(xlerrValue);
      return result;
    }
    auto array = std::make_shared<Array>();
    array->rows = rows;
    array->columns = columns;
    array->values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t c = 0; c < columns; ++c) array->values.push_back(element(top, r, c));
    result.array = std::move(array);
  } else {
    result.value = scalar(top);
  }
  // A reference to an empty cell, or an argument left out, shows 0.
  if (result.value.kind == Kind::empty || result.value.kind == Kind::missing) result.value = Value::of_number(0);
  return result;
}

}  // namespace xlhost
