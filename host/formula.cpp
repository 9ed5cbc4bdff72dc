#include "host/formula.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "excel/excel_interface.h"
#include "host/host_platform.h"

namespace xlhost {

const char* const refusal_syntax = "There's a problem with this formula.";
const char* const refusal_arguments = "You've entered too many arguments for this function.";

namespace {

const char* const refusal_nesting =
    "The specified formula cannot be entered because it uses more levels of nesting than are allowed.";
const char* const refusal_length = "The formula is too long: Excel takes at most 8,192 characters.";
const char* const refusal_text = "Text values in formulas are limited to 255 characters.";
const char* const refusal_host = "xlhost cannot evaluate this formula.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Letters, digits, "_" and "." make names (Telmarok.NormCdf); bytes of UTF-8 sequences too.
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_start(char c) { return is_letter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ascii_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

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

// Reads the digits of a number scanned by scan_number; false when it is beyond the largest double.
bool number_value(std::string_view digits, double& x) {
  std::string copy(digits);
  errno = 0;
  x = std::strtod(copy.c_str(), nullptr);
  return !(errno == ERANGE && std::isinf(x));
}

// Column letters ("A" to "XFD") to a column from 0, or -1 beyond Excel's grid.
std::int32_t column_of(std::string_view letters) {
  std::int32_t c = 0;
  for (char ch : letters) c = c * 26 + (upper(ch) - 'A' + 1);
  return c >= 1 && c <= max_columns ? c - 1 : -1;
}

class Parser {
 public:
  Parser(std::string_view text, Formula& out, Refusal& why) : s_(text), out_(out), why_(why) {}

  bool parse() {
    out_ = Formula();
    out_.code.reserve(16);
    std::size_t begin = 0;
    if (!s_.empty() && s_[0] == '=') begin = 1;
    if (utf16_length(s_.substr(begin)) + 1 > max_formula_length)
      return refuse(refusal_length, "the formula has " + std::to_string(utf16_length(s_.substr(begin)) + 1) +
                                        " characters; Excel takes at most 8192");
    i_ = begin;
    bool operand = true;  // a value is expected next
    bool unary_plus = false;  // the last token was a unary "+"
    int depth = 0;
    for (;;) {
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
          } else {
            emit(Instruction::missing, 0);  // F(1,,3) or F(1,)
            operand = false;
          }
        } else {
          bool opened_call = false;
          if (!operand_token(depth, opened_call)) return false;
          operand = opened_call;  // after "F(" the first argument comes next
        }
        continue;
      }
      // An operator, a comma or a closing parenthesis is expected.
      Frame::Kind op;
      switch (c) {
        case '+': op = Frame::add; break;
        case '-': op = Frame::subtract; break;
        case '*': op = Frame::multiply; break;
        case '/': op = Frame::divide; break;
        case '^': op = Frame::power; break;
        case ',': {
          if (!close_operators()) return fail("a \",\" outside the arguments of a function");
          Frame& f = frames_.back();
          if (f.kind != Frame::call) return fail("a \",\" outside the arguments of a function");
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
          }
          continue;
        }
        case ':':
          return refuse(refusal_host, "ranges such as A1:B2 are not part of xlhost's formulas (at position " +
                                          std::to_string(i_ + 1) + ")");
        case '&': case '=': case '<': case '>': case '%':
          return refuse(refusal_host, std::string("the operator ") + c + " is not part of xlhost's formulas (at position " +
                                          std::to_string(i_ + 1) + ")");
        default:
          return fail("unexpected \"" + std::string(1, c) + "\"");
      }
      // Every operator is left-associative; unary minus binds tighter than any binary one.
      while (!frames_.empty() && frames_.back().kind <= Frame::negate &&
             precedence(frames_.back().kind) >= precedence(op)) {
        emit(opcode(frames_.back().kind), 0);
        frames_.pop_back();
      }
      frames_.push_back({op, 0, 0});
      ++i_;
      operand = true;
    }
    if (operand) {
      if (i_ == begin) return fail("the formula is empty");
      if (!frames_.empty() && frames_.back().kind == Frame::call)
        return fail("the arguments of " + out_.calls[frames_.back().call_index].name + " lack their \")\"");
      return fail("the formula ends where a value is expected");
    }
    while (!frames_.empty()) {
      if (frames_.back().kind > Frame::negate)
        return fail(frames_.back().kind == Frame::call ? "the arguments of " + out_.calls[frames_.back().call_index].name + " lack their \")\""
                                                       : "a \"(\" lacks its \")\"");
      emit(opcode(frames_.back().kind), 0);
      frames_.pop_back();
    }
    return true;
  }

 private:
  struct Frame {
    // Operators first, in the order of their precedence (unary minus binds tightest), then the
    // two kinds of parentheses.
    enum Kind : std::uint8_t { add, subtract, multiply, divide, power, negate, paren, call } kind;
    std::uint32_t call_index; // for call: index in out_.calls
    std::uint32_t arguments;  // for call: arguments completed so far
    bool comma = false;       // for call: a comma was seen
  };

  static int precedence(Frame::Kind k) {
    switch (k) {
      case Frame::add: case Frame::subtract: return 1;
      case Frame::multiply: case Frame::divide: return 2;
      case Frame::power: return 3;
      case Frame::negate: return 4;
      default: return 0;
    }
  }
  static Instruction::Op opcode(Frame::Kind k) {
    switch (k) {
      case Frame::add: return Instruction::add;
      case Frame::subtract: return Instruction::subtract;
      case Frame::multiply: return Instruction::multiply;
      case Frame::divide: return Instruction::divide;
      case Frame::power: return Instruction::power;
      default: return Instruction::negate;
    }
  }

  void emit(Instruction::Op op, std::uint32_t index) { out_.code.push_back(Instruction{op, index}); }
  std::uint32_t count(std::size_t n) const { return static_cast<std::uint32_t>(n); }

  // Pops the operators down to the innermost parenthesis or call; false when there is none.
  bool close_operators() {
    while (!frames_.empty() && frames_.back().kind <= Frame::negate) {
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

  bool fail(const std::string& what) {
    return refuse(refusal_syntax, what + " at position " + std::to_string(i_ + 1));
  }
  bool refuse(const char* excel, const std::string& detail) {
    why_.excel = excel;
    why_.detail = detail;
    return false;
  }

  // One value: a number, a text, an error value, a reference, a name, TRUE/FALSE, or the name
  // and "(" of a call, which opens a call frame.
  bool operand_token(int& depth, bool& opened_call) {
    char c = s_[i_];
    if (is_digit(c) || c == '.') {
      bool bad_exponent = false;
      std::size_t end = scan_number(s_, i_, bad_exponent);
      if (bad_exponent) {
        i_ = end;
        return fail("the exponent of a number needs digits");
      }
      if (end == i_) return fail("a lone \".\" is no number");
      double x = 0;
      if (!number_value(s_.substr(i_, end - i_), x))
        return refuse(refusal_syntax, "the number " + std::string(s_.substr(i_, end - i_)) +
                                          " is beyond the largest number Excel holds, 1.79769313486232E+308");
      out_.numbers.push_back(x);
      emit(Instruction::number, count(out_.numbers.size() - 1));
      i_ = end;
      return true;
    }
    if (c == '"') {
      std::string text;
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
      out_.texts.push_back(std::move(text));
      emit(Instruction::text, count(out_.texts.size() - 1));
      return true;
    }
    if (c == '#') {
      static const char* const names[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
      for (const char* name : names) {
        std::string_view n(name);
        if (same_ascii_text(s_.substr(i_, n.size()), n)) {
          emit(Instruction::error, static_cast<std::uint32_t>(error_code_of(n)));
          i_ += n.size();
          return true;
        }
      }
      return fail("\"#\" begins no error value");
    }
    if (c == '$' || is_letter(c)) {
      CellRef ref;
      bool dollar = false;
      std::size_t end = scan_reference(ref, dollar);
      if (end != i_) {
        if (ref.row >= 0 && ref.column >= 0) {
          out_.references.push_back(ref);
          emit(Instruction::reference, count(out_.references.size() - 1));
          i_ = end;
          return true;
        }
        if (dollar) return fail("a reference beyond the sheet's last row 1048576 or column XFD");
      } else if (c == '$') {
        return fail("\"$\" begins no reference");
      }
    }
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
      out_.texts.push_back(std::move(name));
      emit(Instruction::name, count(out_.texts.size() - 1));
      return true;
    }
    return fail("expected a value, found \"" + std::string(1, c) + "\"");
  }

  // A1, $A1, A$1 or $A$1 at i_, not followed by a name character or "(" (LOG10( is a call).
  // Returns its end, or i_ when there is none; ref.row or ref.column is -1 beyond the grid.
  std::size_t scan_reference(CellRef& ref, bool& dollar) {
    std::size_t j = i_;
    if (j < s_.size() && s_[j] == '$') {
      dollar = true;
      ++j;
    }
    std::size_t letters = j;
    while (j < s_.size() && is_letter(s_[j]) && j - letters < 4) ++j;
    if (j == letters || j - letters > 3) return i_;
    std::string_view column = s_.substr(letters, j - letters);
    if (j < s_.size() && s_[j] == '$') {
      dollar = true;
      ++j;
    }
    std::size_t digits = j;
    while (j < s_.size() && is_digit(s_[j]) && j - digits < 8) ++j;
    if (j == digits || (j < s_.size() && (is_name_char(s_[j]) || s_[j] == '(' || s_[j] == '$'))) return i_;
    long row = 0;
    for (std::size_t k = digits; k < j; ++k) row = row * 10 + (s_[k] - '0');  // at most 8 digits
    ref.column = column_of(column);
    ref.row = row >= 1 && row <= max_rows ? static_cast<std::int32_t>(row - 1) : -1;
    return j;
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

bool read_number(std::string_view text, double& x) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  std::size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool bad_exponent = false;
  std::size_t end = scan_number(text.substr(0, n), i, bad_exponent);
  if (end == i || end != n) return false;
  return number_value(text.substr(start, end - start), x);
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
  if (!std::isfinite(v.number)) return "#NUM!";
  if (v.number == 0) return "0";  // Excel shows -0 as 0
  // As printf's %.*g writes it (std::to_chars in its general form is defined so), with Excel's "E".
  char buffer[48];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v.number, std::chars_format::general, digits);
  std::string out(buffer, r.ptr);
  for (char& c : out)
    if (c == 'e') c = 'E';
  return out;
}

const char* error_name(int code, const char* otherwise) {
  switch (code) {
    case xlerrNull: return "#NULL!";
    case xlerrDiv0: return "#DIV/0!";
    case xlerrValue: return "#VALUE!";
    case xlerrRef: return "#REF!";
    case xlerrName: return "#NAME?";
    case xlerrNum: return "#NUM!";
    case xlerrNA: return "#N/A";
    default: return otherwise;
  }
}

int error_code_of(std::string_view text) {
  static const int codes[] = {xlerrNull, xlerrDiv0, xlerrValue, xlerrRef, xlerrName, xlerrNum, xlerrNA};
  for (int code : codes)
    if (same_ascii_text(text, error_name(code, ""))) return code;
  return -1;
}

}  // namespace xlhost
