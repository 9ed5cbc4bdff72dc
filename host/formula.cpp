#include "host/formula.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "host/ascii.h"
#include "host/host_platform.h"

namespace xlhost {

const char* const refusal_syntax = "There's a problem with this formula.";
const char* const refusal_arguments = "You've entered too many arguments for this function.";
const char* const refusal_few_arguments = "You've entered too few arguments for this function.";
const char* const host_limit = "xlhost does not evaluate this formula; Excel does.";

namespace {

const char* const refusal_nesting =
    "The specified formula cannot be entered because it uses more levels of nesting than are allowed.";
const char* const refusal_length = "The formula is too long: Excel takes at most 8,192 characters.";
const char* const refusal_text = "Text values in formulas are limited to 255 characters.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Letters, digits, "_" and "." make names (Telmarok.NormCdf); bytes of UTF-8 sequences too.
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_start(char c) { return is_letter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80; }

// UTF-16 units of a UTF-8 text, as Excel counts its characters: an ill-formed part is the one
// U+FFFD it decodes to.
std::size_t utf16_length(std::string_view s) { return utf16_units(s); }

// The end of the number syntax at s[i] (digits, point, exponent), or `i` when there is none;
// `exponent_without_digits` tells of "1e" or "1e+".
std::size_t scan_number(std::string_view s, std::size_t i, bool& exponent_without_digits) {
  std::size_t start = i;
  exponent_without_digits = false;
  while (i < s.size() && is_digit(s[i])) ++i;
  bool digits = i > start;
  if (i < s.size() && s[i] == '.') {
    std::size_t point = i++;
    while (i < s.size() && is_digit(s[i])) ++i;
    digits = digits || i > point + 1;
  }
  if (!digits) return start;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t e = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || !is_digit(s[i])) {
      exponent_without_digits = true;
      return e;
    }
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

// Reads the digits of a number scanned by scan_number, with an optional sign before them;
// false when it is beyond the largest double.
bool number_value(std::string_view digits, double& x) {
  // std::from_chars rounds to nearest as strtod does, so it gives strtod's bits; it takes no
  // "+" and leaves the numbers beyond the doubles (either way) to strtod, which tells them.
  std::string_view unsigned_digits = !digits.empty() && digits[0] == '+' ? digits.substr(1) : digits;
  const std::from_chars_result r =
      std::from_chars(unsigned_digits.data(), unsigned_digits.data() + unsigned_digits.size(), x);
  if (r.ec == std::errc() && r.ptr == unsigned_digits.data() + unsigned_digits.size()) return true;
  char buffer[64];  // most numbers: no allocation for the terminated copy strtod needs
  std::string long_copy;
  const char* text = buffer;
  if (digits.size() < sizeof buffer) {
    digits.copy(buffer, digits.size());
    buffer[digits.size()] = 0;
  } else {
    long_copy.assign(digits);
    text = long_copy.c_str();
  }
  errno = 0;
  x = std::strtod(text, nullptr);
  return !(errno == ERANGE && std::isinf(x));
}

// Column letters ("A" to "XFD") to a column from 0, or -1 beyond Excel's grid.
std::int32_t column_of(std::string_view letters) {
  std::int32_t c = 0;
  for (char ch : letters) c = c * 26 + (ascii_upper(ch) - 'A' + 1);
  return c >= 1 && c <= max_columns ? c - 1 : -1;
}

class Parser {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Parser(std::string_view text, Formula& out, Refusal& why) : s_(text), out_(out), why_(why) {}

  // The reference at `at`: its end, `at` when there is none, npos for a refused one.
  std::size_t reference_at(std::size_t at, Area& area) {
    i_ = at;
    return scan_area(area);
  }

  bool parse() {
    out_ = Formula();
    out_.code.reserve(16);
    std::size_t begin = 0;
    if (!s_.empty() && s_[0] == '=') begin = 1;
    if (utf16_length(s_.substr(begin)) + 1 > max_formula_length)
      return refuse(refusal_length, "the formula has " + std::to_string(utf16_length(s_.substr(begin)) + 1) +
                                        " characters; Excel takes at most 8192");
    i_ = begin;
    bool operand = true;      // a value is expected next
    bool reference = false;   // the last operand was a reference
    bool unary_plus = false;  // the last token was a unary "+"
    int depth = 0;
    for (;;) {
      std::size_t before_space = i_;
      skip_space();
      if (i_ == s_.size()) break;
      char c = s_[i_];
      if (operand) {
        // A unary "+" must be followed by a value: "F(+)" and "F(1,+)" are refused, as Excel
        // refuses them, not read as an argument left out.
        const bool after_plus = unary_plus;
        unary_plus = false;
        if (c == '-') {
          frames_.push_back({Frame::negate, 0, 0});
          ++i_;
        } else if (c == '@') {
          frames_.push_back({Frame::intersect, 0, 0});
          ++i_;
        } else if (c == '+') {
          ++i_;  // unary plus changes nothing
          unary_plus = true;
        } else if (c == '(') {
          frames_.push_back({Frame::paren, 0, 0});
          ++i_;
        } else if ((c == ',' || c == ')') && !after_plus && !frames_.empty() && frames_.back().kind == Frame::call) {
          Frame& f = frames_.back();
          if (c == ')' && f.arguments == 0 && !f.comma) {  // F()
            ++i_;
            finish_call(depth);
            operand = false;
            reference = false;
          } else {
            emit(Instruction::missing, 0);  // F(1,,3) or F(1,)
            operand = false;
            reference = false;
          }
        } else {
          bool opened_call = false;
          if (!operand_token(depth, opened_call, reference)) return false;
          operand = opened_call;  // after "F(" the first argument comes next
        }
        continue;
      }
      // An operator, a comma or a closing parenthesis is expected.
      Frame::Kind op;
      std::size_t length = 1;
      switch (c) {
        case '+': op = Frame::add; break;
        case '-': op = Frame::subtract; break;
        case '*': op = Frame::multiply; break;
        case '/': op = Frame::divide; break;
        case '^': op = Frame::power; break;
        case '&': op = Frame::join; break;
        case '=': op = Frame::equal; break;
        case '<':
          op = Frame::less;
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '>') op = Frame::not_equal, length = 2;
          else if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') op = Frame::less_equal, length = 2;
          break;
        case '>':
          op = Frame::greater;
          if (i_ + 1 < s_.size() && s_[i_ + 1] == '=') op = Frame::greater_equal, length = 2;
          break;
        case '%': {
          // Percent follows its operand and binds tighter than ^: only @ and unary minus go first.
          while (!frames_.empty() && frames_.back().kind >= Frame::negate && frames_.back().kind <= Frame::intersect) {
            emit(opcode(frames_.back().kind), 0);
            frames_.pop_back();
          }
          emit(Instruction::percent, 0);
          ++i_;
          reference = false;
          continue;
        }
        case ',': {
          if (!close_operators()) return fail("a \",\" outside the arguments of a function");
          Frame& f = frames_.back();
          if (f.kind != Frame::call)
            return limit("the union operator \",\" (a list of references in parentheses, at position " +
                         std::to_string(i_ + 1) + ")");
          ++f.arguments;
          f.comma = true;
          if (f.arguments + 1 > max_call_arguments)
            return refuse(refusal_arguments, out_.calls[f.call_index].name + " is given more than 255 arguments");
          ++i_;
          operand = true;
          continue;
        }
        case ')': {
          if (!close_operators()) return fail("a \")\" without its \"(\"");
          ++i_;
          if (frames_.back().kind == Frame::paren) {
            frames_.pop_back();
          } else {
            ++frames_.back().arguments;
            finish_call(depth);
            reference = false;
          }
          continue;
        }
        case ':':
          return limit("the range operator \":\" between anything but two cells, columns or rows (at position " +
                       std::to_string(i_ + 1) + ")");
        case '!':
          return limit("references to other sheets (at position " + std::to_string(i_ + 1) + ")");
        case '#':
          if (reference) return limit("the spill range operator # (at position " + std::to_string(i_ + 1) + ")");
          return fail("unexpected \"#\"");
        case '[':
          return limit("structured references to tables (at position " + std::to_string(i_ + 1) + ")");
        default:
          if (before_space != i_ && reference && (c == '$' || c == '(' || is_name_start(c) || is_digit(c)))
            return limit("the intersection operator (a space between references, at position " +
                         std::to_string(before_space + 1) + ")");
          return fail("unexpected \"" + std::string(1, c) + "\"");
      }
      // Every binary operator is left-associative; the prefix ones bind tighter than any of them.
      while (!frames_.empty() && frames_.back().kind <= Frame::intersect &&
             precedence(frames_.back().kind) >= precedence(op)) {
        emit(opcode(frames_.back().kind), 0);
        frames_.pop_back();
      }
      frames_.push_back({op, 0, 0});
      i_ += length;
      operand = true;
      reference = false;
    }
    if (operand) {
      if (i_ == begin) return fail("the formula is empty");
      if (!frames_.empty() && frames_.back().kind == Frame::call)
        return fail("the arguments of " + out_.calls[frames_.back().call_index].name + " lack their \")\"");
      return fail("the formula ends where a value is expected");
    }
    while (!frames_.empty()) {
      if (frames_.back().kind > Frame::intersect)
        return fail(frames_.back().kind == Frame::call ? "the arguments of " + out_.calls[frames_.back().call_index].name + " lack their \")\""
                                                       : "a \"(\" lacks its \")\"");
      emit(opcode(frames_.back().kind), 0);
      frames_.pop_back();
    }
    return true;
  }

 private:
  struct Frame {
    // The operators (binary ones, then the two prefix ones), then the two kinds of parentheses.
    enum Kind : std::uint8_t {
      equal, not_equal, less, less_equal, greater, greater_equal, join, add, subtract, multiply, divide, power,
      negate, intersect, paren, call
    } kind;
    std::uint32_t call_index; // for call: index in out_.calls
    std::uint32_t arguments;  // for call: arguments completed so far
    bool comma = false;       // for call: a comma was seen
  };

  static int precedence(Frame::Kind k) {
    switch (k) {
      case Frame::join: return 2;
      case Frame::add: case Frame::subtract: return 3;
      case Frame::multiply: case Frame::divide: return 4;
      case Frame::power: return 5;
      case Frame::negate: return 7;
      case Frame::intersect: return 8;
      case Frame::paren: case Frame::call: return 0;
      default: return 1;  // the comparisons
    }
  }
  static Instruction::Op opcode(Frame::Kind k) {
    switch (k) {
      case Frame::equal: return Instruction::equal;
      case Frame::not_equal: return Instruction::not_equal;
      case Frame::less: return Instruction::less;
      case Frame::less_equal: return Instruction::less_equal;
      case Frame::greater: return Instruction::greater;
      case Frame::greater_equal: return Instruction::greater_equal;
      case Frame::join: return Instruction::join;
      case Frame::add: return Instruction::add;
      case Frame::subtract: return Instruction::subtract;
      case Frame::multiply: return Instruction::multiply;
      case Frame::divide: return Instruction::divide;
      case Frame::power: return Instruction::power;
      case Frame::intersect: return Instruction::intersect;
      default: return Instruction::negate;
    }
  }

  void emit(Instruction::Op op, std::uint32_t index) { out_.code.push_back(Instruction{op, index}); }
  std::uint32_t count(std::size_t n) const { return static_cast<std::uint32_t>(n); }

  // Pops the operators down to the innermost parenthesis or call; false when there is none.
  bool close_operators() {
    while (!frames_.empty() && frames_.back().kind <= Frame::intersect) {
      emit(opcode(frames_.back().kind), 0);
      frames_.pop_back();
    }
    return !frames_.empty();
  }

  void finish_call(int& depth) {
    Frame f = frames_.back();
    frames_.pop_back();
    out_.calls[f.call_index].arguments = f.arguments;
    emit(Instruction::call, f.call_index);
    --depth;
  }

  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }

  bool fail(const std::string& what) { return refuse(refusal_syntax, what + " at position " + std::to_string(i_ + 1)); }
  bool refuse(const char* excel, const std::string& detail) {
    why_.excel = excel;
    why_.detail = detail;
    why_.host_limit = false;
    return false;
  }
  bool limit(const std::string& what) {
    why_.excel = host_limit;
    why_.detail = "xlhost does not evaluate " + what + "; Excel does";
    why_.host_limit = true;
    return false;
  }

  // A number at s_[i_], or false (having refused the formula).
  bool number_at(double& x) {
    bool bad_exponent = false;
    std::size_t end = scan_number(s_, i_, bad_exponent);
    if (bad_exponent) {
      i_ = end;
      return fail("the exponent of a number needs digits");
    }
    if (end == i_) return fail("a lone \".\" is no number");
    if (!number_value(s_.substr(i_, end - i_), x))
      return refuse(refusal_syntax, "the number " + std::string(s_.substr(i_, end - i_)) +
                                        " is beyond the largest number Excel holds, 1.79769313486232E+308");
    i_ = end;
    return true;
  }

  // A text in quotes at s_[i_], or false (having refused the formula).
  bool text_at(std::string& text) {
    std::size_t j = i_ + 1;
    for (;;) {
      if (j == s_.size()) return fail("a text lacks its closing quote");
      if (s_[j] == '"') {
        if (j + 1 < s_.size() && s_[j + 1] == '"') {
          text.push_back('"');
          j += 2;
          continue;
        }
        break;
      }
      text.push_back(s_[j++]);
    }
    if (utf16_length(text) > max_text_literal)
      return refuse(refusal_text, "a text of " + std::to_string(utf16_length(text)) + " characters at position " +
                                      std::to_string(i_ + 1));
    i_ = j + 1;
    return true;
  }

  // One value: a number, a text, an error value, an array constant, a reference, a name,
  // TRUE/FALSE, or the name and "(" of a call, which opens a call frame.
  bool operand_token(int& depth, bool& opened_call, bool& reference) {
    reference = false;
    char c = s_[i_];
    if (c == '$' || is_letter(c) || is_digit(c)) {
      Area area;
      std::size_t end = scan_area(area);
      if (end == npos) return false;
      if (end != i_) {
        out_.references.push_back(area);
        out_.reference_spans.push_back({count(i_), count(end)});
        emit(Instruction::reference, count(out_.references.size() - 1));
        i_ = end;
        reference = true;
        return true;
      }
      if (c == '$') return fail("\"$\" begins no reference");
    }
    if (is_digit(c) || c == '.') {
      double x = 0;
      if (!number_at(x)) return false;
      out_.numbers.push_back(x);
      emit(Instruction::number, count(out_.numbers.size() - 1));
      return true;
    }
    if (c == '"') {
      std::string text;
      if (!text_at(text)) return false;
      out_.texts.push_back(std::move(text));
      emit(Instruction::text, count(out_.texts.size() - 1));
      return true;
    }
    if (c == '#') {
      std::size_t length = 0;
      int code = error_code_at(s_.substr(i_), length);
      if (code < 0) return fail("\"#\" begins no error value");
      emit(Instruction::error, static_cast<std::uint32_t>(code));
      i_ += length;
      return true;
    }
    if (c == '{') return array_constant();
    if (c == '\'') return limit("references to other sheets (at position " + std::to_string(i_ + 1) + ")");
    if (c == '[') return limit("references to other books or tables (at position " + std::to_string(i_ + 1) + ")");
    if (is_name_start(c)) {
      std::size_t start = i_;
      while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
      std::string name(s_.substr(start, i_ - start));
      std::size_t after = i_;
      skip_space();
      if (i_ < s_.size() && s_[i_] == '(') {
        if (depth + 1 > max_nesting)
          return refuse(refusal_nesting, "more than 64 nested functions at " + name + ", position " + std::to_string(start + 1));
        ++depth;
        ++i_;
        out_.calls.push_back(Call{std::move(name), 0, -1});
        frames_.push_back({Frame::call, count(out_.calls.size() - 1), 0});
        opened_call = true;
        return true;
      }
      i_ = after;
      if (same_ascii_text(name, "TRUE") || same_ascii_text(name, "FALSE")) {
        emit(Instruction::boolean, same_ascii_text(name, "TRUE") ? 1 : 0);
        return true;
      }
      reference = true;  // a defined name stands for a reference in Excel
      out_.texts.push_back(std::move(name));
      emit(Instruction::name, count(out_.texts.size() - 1));
      return true;
    }
    return fail("expected a value, found \"" + std::string(1, c) + "\"");
  }

  // {1,2;3,4}: numbers (with a sign), texts, TRUE/FALSE and error values; "," between the
  // values of a row, ";" between rows, every row as long as the first.
  bool array_constant() {
    auto values = std::make_shared<Array>();
    std::size_t open = i_++;
    std::int32_t column = 0;
    for (;;) {
      skip_space();
      if (i_ == s_.size()) return fail("an array constant lacks its \"}\"");
      char c = s_[i_];
      Value v;
      if (c == '-' || c == '+' || is_digit(c) || c == '.') {
        bool negative = c == '-';
        if (c == '-' || c == '+') ++i_;
        double x = 0;
        if (i_ == s_.size() || !(is_digit(s_[i_]) || s_[i_] == '.')) return fail("an array constant holds a sign without a number");
        if (!number_at(x)) return false;
        v = Value::of_number(negative ? -x : x);
      } else if (c == '"') {
        std::string text;
        if (!text_at(text)) return false;
        v = Value::of_text(std::move(text));
      } else if (c == '#') {
        std::size_t length = 0;
        int code = error_code_at(s_.substr(i_), length);
        if (code < 0) return fail("\"#\" begins no error value");
        v = Value::of_error(code);
        i_ += length;
      } else if (is_letter(c)) {
        std::size_t start = i_;
        while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
        std::string_view word = s_.substr(start, i_ - start);
        if (!same_ascii_text(word, "TRUE") && !same_ascii_text(word, "FALSE")) {
          i_ = start;
          return fail("an array constant holds only numbers, texts, TRUE, FALSE and error values");
        }
        v = Value::of_boolean(same_ascii_text(word, "TRUE"));
      } else {
        return fail("an array constant holds only numbers, texts, TRUE, FALSE and error values");
      }
      values->values.push_back(std::move(v));
      ++column;
      skip_space();
      if (i_ == s_.size()) return fail("an array constant lacks its \"}\"");
      c = s_[i_++];
      if (c == ',') continue;
      if (c != ';' && c != '}') {
        --i_;
        return fail("unexpected \"" + std::string(1, c) + "\" in an array constant");
      }
      if (values->rows == 0) values->columns = column;
      if (column != values->columns) {
        i_ = open;
        return fail("the rows of an array constant differ in length");
      }
      ++values->rows;
      column = 0;
      if (c == '}') break;
    }
    out_.arrays.push_back(std::move(values));
    emit(Instruction::array, count(out_.arrays.size() - 1));
    return true;
  }


  // One end of a reference at j: [$]letters[$]digits (a cell), [$]letters (a column) or
  // [$]digits (a row). Returns its end, or j when there is none.
  struct End {
    std::int32_t row = -1, column = -1;  // -1: not written (or beyond the grid: `beyond`)
    bool has_row = false, has_column = false, beyond = false, dollar = false;
    bool fixed_row = false, fixed_column = false;  // $ before the row, before the column
  };
  std::size_t scan_end(std::size_t j, End& e) const {
    std::size_t start = j;
    if (j < s_.size() && s_[j] == '$') e.dollar = true, ++j;
    const bool leading_dollar = e.dollar;
    std::size_t letters = j;
    while (j < s_.size() && is_letter(s_[j]) && j - letters < 4) ++j;
    if (j - letters > 3) return start;
    bool row_dollar = leading_dollar;  // $5 in a range of rows
    if (j > letters) {
      e.has_column = true;
      e.fixed_column = leading_dollar;
      e.column = column_of(s_.substr(letters, j - letters));
      e.beyond = e.column < 0;
      row_dollar = false;
      if (j < s_.size() && s_[j] == '$') {
        e.dollar = true;
        row_dollar = true;
        ++j;
      }
    }
    std::size_t digits = j;
    while (j < s_.size() && is_digit(s_[j]) && j - digits < 8) ++j;
    if (j > digits) {
      long row = 0;
      for (std::size_t k = digits; k < j; ++k) row = row * 10 + (s_[k] - '0');  // at most 8 digits
      e.has_row = true;
      e.fixed_row = row_dollar;
      e.row = row >= 1 && row <= max_rows ? static_cast<std::int32_t>(row - 1) : -1;
      e.beyond = e.beyond || e.row < 0;
    }
    if (!e.has_row && !e.has_column) return start;
    if (j < s_.size() && (is_name_char(s_[j]) || s_[j] == '(' || s_[j] == '$')) return start;
    return j;
  }

  // A reference at i_: a cell, or a range of cells, columns or rows. Returns its end, i_ when
  // there is none, or npos when the formula is refused.
  std::size_t scan_area(Area& area) {
    End a;
    std::size_t end = scan_end(i_, a);
    if (end == i_) return i_;
    const bool cell = a.has_row && a.has_column;
    if (end < s_.size() && s_[end] == ':') {
      End b;
      std::size_t end2 = scan_end(end + 1, b);
      bool same_kind = end2 != end + 1 && b.has_row == a.has_row && b.has_column == a.has_column;
      if (same_kind) {
        if (a.beyond || b.beyond) {
          i_ = end2;
          fail("a reference beyond the sheet's last row 1048576 or column XFD");
          return npos;
        }
        area.first = {std::min(a.row, b.row), std::min(a.column, b.column)};
        area.last = {std::max(a.row, b.row), std::max(a.column, b.column)};
        const bool rows_in_order = a.row <= b.row, columns_in_order = a.column <= b.column;
        area.fixed = static_cast<std::uint8_t>(
            ((rows_in_order ? a.fixed_row : b.fixed_row) ? Area::fixed_first_row : 0) |
            ((rows_in_order ? b.fixed_row : a.fixed_row) ? Area::fixed_last_row : 0) |
            ((columns_in_order ? a.fixed_column : b.fixed_column) ? Area::fixed_first_column : 0) |
            ((columns_in_order ? b.fixed_column : a.fixed_column) ? Area::fixed_last_column : 0));
        if (!a.has_row) {
          area.whole = Area::whole_columns;
          area.first.row = 0;
          area.last.row = max_rows - 1;
        } else if (!a.has_column) {
          area.whole = Area::whole_rows;
          area.first.column = 0;
          area.last.column = max_columns - 1;
        }
        return end2;
      }
    }
    if (!cell) return i_;  // a name such as "abc", or a number
    if (a.beyond) {
      if (a.dollar) {
        i_ = end;
        fail("a reference beyond the sheet's last row 1048576 or column XFD");
        return npos;
      }
      return i_;  // XFE1 is a name
    }
    area.first = area.last = {a.row, a.column};
    area.fixed = static_cast<std::uint8_t>((a.fixed_row ? Area::fixed_first_row | Area::fixed_last_row : 0) |
                                           (a.fixed_column ? Area::fixed_first_column | Area::fixed_last_column : 0));
    return end;
  }

  std::string_view s_;
  Formula& out_;
  Refusal& why_;
  std::size_t i_ = 0;
  std::vector<Frame> frames_;
};

}  // namespace

std::string cell_name(CellRef cell) {
  std::string letters;
  for (std::int32_t c = cell.column + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(cell.row + 1);
}

bool parse_formula(std::string_view text, Formula& out, Refusal& why) {
  Parser parser(text, out, why);
  return parser.parse();
}

Area shifted(const Area& a, std::int32_t rows, std::int32_t columns) {
  if (rows == 0 && columns == 0) return a;
  Area b = a;
  if (a.whole != Area::whole_columns) {
    if (!(a.fixed & Area::fixed_first_row)) b.first.row += rows;
    if (!(a.fixed & Area::fixed_last_row)) b.last.row += rows;
  }
  if (a.whole != Area::whole_rows) {
    if (!(a.fixed & Area::fixed_first_column)) b.first.column += columns;
    if (!(a.fixed & Area::fixed_last_column)) b.last.column += columns;
  }
  // A fixed end and a moved one may cross: the area is again from its smaller end.
  auto swap_bits = [&](std::uint8_t x, std::uint8_t y) {
    const bool bx = b.fixed & x, by = b.fixed & y;
    b.fixed = static_cast<std::uint8_t>((b.fixed & ~(x | y)) | (bx ? y : 0) | (by ? x : 0));
  };
  if (b.first.row > b.last.row) {
    std::swap(b.first.row, b.last.row);
    swap_bits(Area::fixed_first_row, Area::fixed_last_row);
  }
  if (b.first.column > b.last.column) {
    std::swap(b.first.column, b.last.column);
    swap_bits(Area::fixed_first_column, Area::fixed_last_column);
  }
  return b;
}

bool same_formula_moved(const Formula& formula, std::string_view source, std::string_view text, std::int32_t rows,
                        std::int32_t columns) {
  if (text.size() > max_formula_length || formula.references.size() != formula.reference_spans.size()) return false;
  Formula scratch;
  Refusal why;
  std::optional<Parser> scanner;  // for the references not written plainly
  std::size_t from = 0, at = 0;  // in source, in text
  for (std::size_t k = 0; k < formula.references.size(); ++k) {
    const std::size_t begin = formula.reference_spans[k].first, end = formula.reference_spans[k].second;
    const std::size_t between = begin - from;
    if (at + between > text.size() || text.substr(at, between) != source.substr(from, between)) return false;
    at += between;
    const Area expected = shifted(formula.references[k], rows, columns);
    // Mostly the reference is written as cell_name writes it, "$" where fixed: then it is
    // compared as text; a reference written otherwise is read.
    const bool row_fixed = expected.fixed & Area::fixed_first_row, column_fixed = expected.fixed & Area::fixed_first_column;
    const bool cell_fixing = row_fixed == static_cast<bool>(expected.fixed & Area::fixed_last_row) &&
                             column_fixed == static_cast<bool>(expected.fixed & Area::fixed_last_column);
    if (expected.single() && expected.whole == 0 && cell_fixing && expected.first.row >= 0 &&
        expected.first.row < max_rows && expected.first.column >= 0 && expected.first.column < max_columns) {
      char name[24];
      std::size_t length = 0;
      if (column_fixed) name[length++] = '$';
      char letters[4];
      std::size_t count = 0;
      for (std::int32_t c = expected.first.column + 1; c > 0; c = (c - 1) / 26)
        letters[count++] = static_cast<char>('A' + (c - 1) % 26);
      while (count > 0) name[length++] = letters[--count];
      if (row_fixed) name[length++] = '$';
      length = static_cast<std::size_t>(std::to_chars(name + length, name + sizeof name, expected.first.row + 1).ptr - name);
      const std::size_t after = at + length;
      if (text.compare(at, length, std::string_view(name, length)) == 0 &&
          (after == text.size() ||
           !(is_name_char(text[after]) || text[after] == '(' || text[after] == '$' || text[after] == ':'))) {
        at = after;
        from = end;
        continue;
      }
    }
    Area area;
    if (!scanner) scanner.emplace(text, scratch, why);
    std::size_t stop = scanner->reference_at(at, area);
    if (stop == at || stop == Parser::npos) return false;
    if (area.first.row != expected.first.row || area.first.column != expected.first.column ||
        area.last.row != expected.last.row || area.last.column != expected.last.column || area.whole != expected.whole ||
        area.fixed != expected.fixed)
      return false;
    at = stop;
    from = end;
  }
  return at <= text.size() && text.substr(at) == source.substr(from);
}

bool read_number(std::string_view text, double& x) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool percent = false;
  if (n > i && text[n - 1] == '%') {
    percent = true;
    --n;
    while (n > i && text[n - 1] == ' ') --n;
  }
  std::string_view body = text.substr(i, n - i);
  // Thousands separators: groups of three digits after the first group of one to three.
  std::string cleaned;
  std::size_t integer_end = body.find_first_of(".eE");
  std::string_view integer = body.substr(0, integer_end);
  if (integer.find(',') != std::string_view::npos) {
    std::size_t j = integer.empty() || (integer[0] != '+' && integer[0] != '-') ? 0 : 1;
    std::size_t group = 0, first_group = 0;
    bool first = true;
    for (std::size_t k = j; k < integer.size(); ++k) {
      if (integer[k] == ',') {
        if (first ? (group < 1 || group > 3) : group != 3) return false;
        if (first) first_group = group;
        first = false;
        group = 0;
      } else if (is_digit(integer[k])) {
        ++group;
      } else {
        return false;
      }
    }
    if (group != 3 || first_group == 0) return false;
    for (char c : body)
      if (c != ',') cleaned.push_back(c);
    body = cleaned;
  }
  std::size_t start = 0, k = 0;
  if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
  bool bad_exponent = false;
  std::size_t end = scan_number(body, k, bad_exponent);
  if (end == k || end != body.size()) return false;
  if (!number_value(body.substr(start, end - start), x)) return false;
  if (percent) x /= 100;
  return true;
}

void append_number(std::string& out, double x, int digits) {
  if (!std::isfinite(x)) {
    out += "#NUM!";
    return;
  }
  if (x == 0) {  // Excel shows -0 as 0
    out += '0';
    return;
  }
  char buffer[48];
  // A number of a sheet is mostly a short decimal: m / 10^k with m below 10^15 (exact in a
  // double, as is 10^k), found by trying k = 0, 1, ...: the division is rounded correctly, so
  // m / 10^k == |x| says that decimal reads back as x, and m is the nearest integer to
  // |x| 10^k whenever that decimal exists. At most 15 digits a decimal is more than twice as
  // far from the next one as a double from the next, so it is the only one of 15 digits or
  // fewer that reads back as x, and x rounded to `digits` (no fewer than its own) is it.
  const double a = std::fabs(x);
  if (digits <= 15 && a >= 1e-4 && a < 1e15) {
    double scale = 1;
    for (int k = 0; k <= 22; ++k, scale *= 10) {
      const double t = a * scale;
      if (t >= 1e15) break;
      const double m = (t + 0x1p52) - 0x1p52;  // t rounded to an integer, as t < 2^52
      // t is within 2.3e-16 t of m when m / 10^k reads back as x: most k are ruled out so,
      // without the division.
      if (std::fabs(t - m) > t * 1e-15 || m / scale != a) continue;
      // m's digits, and how many of them show (no trailing zeros when k > 0).
      char m_digits[24];
      const std::to_chars_result r = std::to_chars(m_digits, m_digits + sizeof m_digits, static_cast<std::int64_t>(m));
      const int count = static_cast<int>(r.ptr - m_digits);
      int shown = count;
      while (shown > 1 && m_digits[shown - 1] == '0') --shown;
      const int exponent = count - 1 - k;
      if (shown > digits || exponent >= digits || exponent < -4) break;  // printf's way below
      char* p = buffer;
      if (x < 0) *p++ = '-';
      if (count > k) {
        std::memcpy(p, m_digits, static_cast<std::size_t>(count - k));
        p += count - k;
        if (k > 0) {
          *p++ = '.';
          std::memcpy(p, m_digits + count - k, static_cast<std::size_t>(k));
          p += k;
        }
      } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<std::size_t>(k - count));
        p += k - count;
        std::memcpy(p, m_digits, static_cast<std::size_t>(count));
        p += count;
      }
      out.append(buffer, static_cast<std::size_t>(p - buffer));
      return;
    }
  }
  // Likewise, beyond that range, a (normal) number whose shortest text that reads back has no
  // more digits than `digits`, up to 15, shows those digits, set out here as %g would.
  if (digits <= 15 && a >= std::numeric_limits<double>::min() && (a < 1e-4 || a >= 1e15)) {
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    char mantissa[24];
    int count = 0;
    const char* e = p;
    for (; *e != 'e'; ++e)
      if (*e != '.') mantissa[count++] = *e;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    if (count <= digits) {
      if (exponent < -4 || exponent >= digits) {  // %g's exponent form, with Excel's "E"
        std::replace(buffer, r.ptr, 'e', 'E');
        out.append(buffer, r.ptr);
        return;
      }
      if (negative) out += '-';
      if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(mantissa, static_cast<std::size_t>(count));
      } else if (count <= exponent + 1) {
        out.append(mantissa, static_cast<std::size_t>(count));
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      } else {
        out.append(mantissa, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(mantissa + exponent + 1, static_cast<std::size_t>(count - exponent - 1));
      }
      return;
    }
  }
  // As printf's %.*g writes it (std::to_chars in its general form is defined so), with Excel's "E".
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, digits);
  std::replace(buffer, r.ptr, 'e', 'E');
  out.append(buffer, r.ptr);
}

std::string display(const Value& v, int digits) {
  switch (v.kind) {
    case Value::Kind::text: return v.text;
    case Value::Kind::boolean: return v.number != 0 ? "TRUE" : "FALSE";
    case Value::Kind::error: return error_name(v.error_code, "#VALUE!");
    case Value::Kind::empty:
    case Value::Kind::missing: return "0";
    case Value::Kind::number: break;
  }
  std::string out;
  append_number(out, v.number, digits);
  return out;
}

}  // namespace xlhost
