// The value of a cell or of a part of a formula, as Excel's calculation knows it, and Excel's
// error values.
#ifndef TELMAROK_HOST_VALUE_H
#define TELMAROK_HOST_VALUE_H

#include <string>
#include <string_view>

namespace xlhost {

struct Value {
  // empty: a reference to an empty cell (an add-in receives xltypeNil); missing: an argument
  // left out, as in F(1,,3) (xltypeMissing). Both count as 0 in arithmetic.
  enum class Kind { number, text, boolean, error, empty, missing } kind = Kind::number;
  double number = 0;   // the number, or 1/0 for TRUE/FALSE
  std::string text;    // UTF-8
  int error_code = 0;  // xlerrValue etc.

  static Value of_number(double x) {
    Value v;
    v.number = x;
    return v;
  }
  static Value of_text(std::string s) {
    Value v;
    v.kind = Kind::text;
    v.text = std::move(s);
    return v;
  }
  static Value of_boolean(bool b) {
    Value v;
    v.kind = Kind::boolean;
    v.number = b ? 1 : 0;
    return v;
  }
  static Value of_error(int code) {
    Value v;
    v.kind = Kind::error;
    v.error_code = code;
    return v;
  }
  static Value of_kind(Kind k) {
    Value v;
    v.kind = k;
    return v;
  }
};

// The cell text of an Excel error code, e.g. "#DIV/0!"; `otherwise` for a code Excel does not
// have. #SPILL! is the error of a formula whose array result has no room (xlhost's own code,
// as no XLOPER carries it).
const char* error_name(int code, const char* otherwise);
// The error code of a text such as "#n/a" (any case), or -1; only the seven error values one
// can type (not #SPILL!).
int error_code_of(std::string_view text);
// The error code of an error value written at the start of `text` and its length there, or -1.
int error_code_at(std::string_view text, std::size_t& length);

constexpr int error_spill = 1009;

}  // namespace xlhost

#endif
