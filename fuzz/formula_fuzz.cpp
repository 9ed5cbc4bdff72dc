// xlhost's formula parser and evaluator with the add-in loaded, as a user's formula reaches
// them: any text is parsed, evaluated through the add-in's registered functions and the
// built-ins (names in any case, numbers, nested calls, ranges, array constants, operators) and
// shown as a cell shows it. The add-in is opened once, by the
// stand-in Excel as xlhost opens it; no formula may crash host or add-in, and none may make the
// add-in commit a fault that xlhost reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/host_fuzzing.h"
#include "host/excel_stand_in.h"
#include "host/formula.h"
#if __has_include("host/evaluate.h")
#include "host/evaluate.h"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  telmarok_fuzz::keep_reports();
  telmarok_fuzz::open_add_in();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int digits = 1 + data[0] % 17;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
#if __has_include("host/evaluate.h")
  // xlhost's formulas as a library: parse, link the names to the registrations, evaluate.
  static xlhost::Evaluator evaluator(xlhost::session().functions, &telmarok_fuzz::add_in());
  xlhost::Formula formula;
  xlhost::Refusal why;
  std::vector<std::string> unknown;
  if (!xlhost::parse_formula(text, formula, why) || !evaluator.link(formula, why, unknown)) return 0;
  (void)xlhost::display(evaluator.evaluate(formula), digits);
#else
  xlhost::Expression formula;
  std::string error;
  if (!xlhost::parse_formula(text, formula, error)) return 0;
  xlhost::Value value;
  if (xlhost::evaluate(formula, value, error)) (void)xlhost::display(value, digits);
#endif
  if (xlhost::session().faults != 0) telmarok_fuzz::fail("formula_fuzz: the add-in committed a fault on the formula " + text);
  return 0;
}
