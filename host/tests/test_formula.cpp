// The formula parser: what it accepts and how it reads it, checked through the evaluator's
// arithmetic (no add-in needed), and what Excel refuses, with the limits.
#include "host/formula.h"

#include <gtest/gtest.h>

#include <string>

#include "host/evaluate.h"

namespace xlhost {
namespace {

// The value of a formula on an empty sheet with no functions registered, as a cell shows it;
// a refusal shows Excel's message.
std::string shown(const std::string& text) {
  Formula f;
  Refusal why;
  if (!parse_formula(text, f, why)) return why.excel;
  static const std::vector<Registered> none;
  Evaluator evaluator(none, nullptr);
  std::vector<std::string> unknown;
  if (!evaluator.link(f, why, unknown)) return why.excel;
  return display(evaluator.evaluate(f), 15);
}

TEST(Formula, OperatorsInExcelsPrecedence) {
  const struct {
    const char* formula;
    const char* value;
  } cases[] = {
      {"=-2^2", "4"},        // unary minus binds tighter than ^
      {"=2^-2", "0.25"},
      {"=2^3^2", "64"},      // ^ is left-associative
      {"=2^-2^2", "0.0625"},
      {"=1+2*3", "7"},
      {"=(1+2)*3", "9"},
      {"=1-2-3", "-4"},
      {"=8/2/2", "2"},
      {"=2*-3", "-6"},
      {"=1--1", "2"},
      {"=+-+-1", "1"},
      {"= 1 + 2 * ( 3 - 1 ) ", "5"},
      {"1+1", "2"},           // the "=" may be left out
      {"=-0", "0"},
      {"=.5+1.", "1.5"},
      {"=1.5E+3+2e-1", "1500.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.formula), c.value) << c.formula;
}

TEST(Formula, ValuesAndExcelsConversions) {
  const struct {
    const char* formula;
    const char* value;
  } cases[] = {
      {"=\"abc\"", "abc"},
      {"=\"say \"\"hi\"\"\"", "say \"hi\""},
      {"=\"\"", ""},
      {"=TRUE", "TRUE"},
      {"=false", "FALSE"},
      {"=TRUE+TRUE", "2"},
      {"=\"2\"+1", "3"},
      {"=\" 2.5 \"*2", "5"},
      {"=\"a\"+1", "#VALUE!"},
      {"=\"inf\"+1", "#VALUE!"},   // only Excel's number syntax, not strtod's
      {"=\"0x10\"+1", "#VALUE!"},
      {"=#N/A", "#N/A"},
      {"=#div/0!+1", "#DIV/0!"},
      {"=1+#REF!", "#REF!"},
      {"=#NUM!+#N/A", "#NUM!"},   // the left error first
      {"=1/0", "#DIV/0!"},
      {"=0^0", "#NUM!"},
      {"=0^-1", "#DIV/0!"},
      {"=(-8)^(1/3)", "#NUM!"},
      {"=1E308*10", "#NUM!"},
      {"=A1", "0"},               // an empty cell
      {"=$B$2+1", "1"},
      {"=XFD1048576", "0"},
      {"=XFE1", "#NAME?"},        // beyond the grid: a name
      {"=abc", "#NAME?"},
      {"=NoSuch(1)", "#NAME?"},
      {"=1.7976931348623157E308", "1.79769313486232E+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.formula), c.value) << c.formula;
}

TEST(Formula, RefusedAsExcelRefuses) {
  const struct {
    const char* formula;
    const char* excel;
  } cases[] = {
      {"=NormCdf(", refusal_syntax},
      {"=1+", refusal_syntax},
      {"=", refusal_syntax},
      {"=(1", refusal_syntax},
      {"=1)", refusal_syntax},
      {"=1,2", refusal_syntax},
      {"=F(1)(2)", refusal_syntax},
      {"=\"abc", refusal_syntax},
      {"=1e", refusal_syntax},
      {"=#FOO!", refusal_syntax},
      {"=$A", refusal_syntax},
      {"=$XFE$1", refusal_syntax},
      {"=1e309", refusal_syntax},          // beyond the largest double
      {"=F(-1e400)", refusal_syntax},
      {"=F(()", refusal_syntax},
      {"=F(-)", refusal_syntax},
      {"=F(+)", refusal_syntax},  // a unary plus, not an argument left out
      {"=F(1,+)", refusal_syntax},
      {"=+", refusal_syntax},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.formula), c.excel) << c.formula;
  EXPECT_EQ(shown(std::string("=1\0+1", 5)), refusal_syntax);  // a NUL is no character of a formula
  EXPECT_EQ(shown("=+1"), "1");
}

TEST(Formula, ArgumentsLeftOutAndCounted) {
  Formula f;
  Refusal why;
  ASSERT_TRUE(parse_formula("=F(,G(),H(1,),K(,2))", f, why)) << why.detail;
  ASSERT_EQ(f.calls.size(), 4u);
  EXPECT_EQ(f.calls[0].arguments, 4u);  // F(missing, G(), H(...), K(...))
  EXPECT_EQ(f.calls[1].arguments, 0u);  // G()
  EXPECT_EQ(f.calls[2].arguments, 2u);  // H(1, missing)
  EXPECT_EQ(f.calls[3].arguments, 2u);  // K(missing, 2)
  int missing = 0;
  for (const Instruction& i : f.code) missing += i.op == Instruction::missing;
  EXPECT_EQ(missing, 3);
}

TEST(Formula, ReferencesInEveryForm) {
  Formula f;
  Refusal why;
  ASSERT_TRUE(parse_formula("=A1+$B2+C$3+$AB$40+xfd1048576+LOG10(1)", f, why)) << why.detail;
  ASSERT_EQ(f.references.size(), 5u);
  EXPECT_EQ(cell_name(f.references[0]), "A1");
  EXPECT_EQ(cell_name(f.references[1]), "B2");
  EXPECT_EQ(cell_name(f.references[2]), "C3");
  EXPECT_EQ(cell_name(f.references[3]), "AB40");
  EXPECT_EQ(cell_name(f.references[4]), "XFD1048576");
  ASSERT_EQ(f.calls.size(), 1u);  // LOG10( is a call, though LOG10 is also a cell
  EXPECT_EQ(f.calls[0].name, "LOG10");
}

// Excel's limits, at and one past each, and formulas far past them, which must neither
// recurse nor crash.
TEST(Formula, Limits) {
  auto nested = [](int levels) {
    std::string s = "=";
    for (int i = 0; i < levels; ++i) s += "F(";
    s += "1";
    for (int i = 0; i < levels; ++i) s += ")";
    return s;
  };
  Formula f;
  Refusal why;
  EXPECT_TRUE(parse_formula(nested(64), f, why)) << why.detail;
  EXPECT_FALSE(parse_formula(nested(65), f, why));
  EXPECT_NE(why.excel.find("nesting"), std::string::npos);
  EXPECT_FALSE(parse_formula(nested(100000), f, why));

  std::string longest = "=" + std::string(8190, '-') + "1";  // 8192 characters, 8190 negations
  EXPECT_EQ(shown(longest), "1");
  EXPECT_NE(shown(longest + "0").find("8,192"), std::string::npos);
  std::string parentheses = "=" + std::string(4095, '(') + "2" + std::string(4095, ')');
  EXPECT_EQ(parentheses.size(), 8192u);
  EXPECT_EQ(shown(parentheses), "2");
  std::string sum = "=1";
  while (sum.size() + 2 <= 8192) sum += "+1";
  EXPECT_EQ(shown(sum), "4096");
  // Characters are UTF-16 units: "é" is one, though two bytes.
  EXPECT_EQ(shown("=\"" + std::string(4000, 'x') + "\"").substr(0, 4), "Text");  // a text over 255
  std::string accents;
  for (int i = 0; i < 255; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(shown("=\"" + accents + "\""), accents);
  EXPECT_EQ(shown("=\"" + accents + "e\""), "Text values in formulas are limited to 255 characters.");
  // An ill-formed byte is the one U+FFFD it decodes to, and counts as a character.
  EXPECT_NE(shown("=1" + std::string(8191, '\x80')).find("8,192"), std::string::npos);
  EXPECT_EQ(shown("=\"" + std::string(256, '\x80') + "\""), "Text values in formulas are limited to 255 characters.");

  auto call_with = [](int arguments) {
    std::string s = "=F(";
    for (int i = 0; i < arguments; ++i) s += i ? ",1" : "1";
    return s + ")";
  };
  EXPECT_TRUE(parse_formula(call_with(255), f, why)) << why.detail;
  EXPECT_FALSE(parse_formula(call_with(256), f, why));
  EXPECT_EQ(why.excel, refusal_arguments);
}

TEST(Formula, ReadNumberIsExcelsSyntaxOnly) {
  const struct {
    const char* text;
    bool ok;
    double x;
  } cases[] = {
      {"1", true, 1}, {" -2.5 ", true, -2.5}, {"+.5", true, 0.5}, {"1e3", true, 1000}, {"1E-400", true, 0},
      {"", false, 0}, {"-", false, 0}, {"1e", false, 0}, {"1e309", false, 0}, {"inf", false, 0},
      {"nan", false, 0}, {"0x1p3", false, 0}, {"1 2", false, 0}, {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    double x = -7;
    EXPECT_EQ(read_number(c.text, x), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(x, c.x) << c.text;
    }
  }
}

TEST(Formula, DisplayAsACellShowsIt) {
  EXPECT_EQ(display(Value::of_number(3.9559311480261234), 15), "3.95593114802612");
  EXPECT_EQ(display(Value::of_number(0.1), 17), "0.10000000000000001");
  EXPECT_EQ(display(Value::of_number(1.4031272255792784e-65), 15), "1.40312722557928E-65");
  EXPECT_EQ(display(Value::of_number(-0.0), 15), "0");
  EXPECT_EQ(display(Value::of_error(7), 15), "#DIV/0!");
  EXPECT_EQ(cell_name(CellRef{1048575, 16383}), "XFD1048576");
  EXPECT_EQ(cell_name(CellRef{0, 26}), "AA1");
}

}  // namespace
}  // namespace xlhost
