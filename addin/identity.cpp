#include "addin/addin.h"
#include "excel/binding.h"

namespace telmarok {

#define TELMAROK_ADDIN_NAME "Telmarok"

bool read_xll_path(Text& out) {
  XLValue result;
  excel_call(xlGetName, &result, 0);
  const bool complete = result.append_text(out);
  XLValue scratch;
  excel_call(xlFree, &scratch, 1, &result);
  // Excel has freed the text it wrote; the record must not free it again.
  result.forget();
  return complete;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view xll_path() {
  // Read on the first call only, under the guard of the static; a path cut short when memory
  // ran out stays as far as it got.
  static Text path;
  static const bool read = read_xll_path(path);
  static_cast<void>(read);
  return path.view();
}

std::string_view xll_file_name() { return file_name_of(xll_path()); }

std::string_view addin_name() { return TELMAROK_ADDIN_NAME; }

std::string_view addin_manager_name() { return TELMAROK_ADDIN_NAME " Excel add-in."; }

}  // namespace telmarok

using namespace telmarok;

// Action 1 asks for the add-in's long name; Excel coerces whatever it passes to an integer.
// Each form asks its own callback directly; with that callback not bound the answer is null,
// and so it is when memory runs out for the name. The coerced integer holds nothing to give
// back to Excel.
extern "C" XLOPER* XL_CALL xlAddInManagerInfo(XLOPER* action) {
  if (excel4v_entry == nullptr) return nullptr;
  XLOper result;
  XLOper target(static_cast<int>(xltypeInt));
  XLOPER* arguments[2] = {action, &target};
  const int code = excel4v_entry(xlCoerce, &result, 2, arguments);
  const bool asked_for_name = code == xlretSuccess && xl_plain_type(static_cast<std::uint32_t>(result.type())) == xltypeInt && result.as_int() == 1;
  result.forget();
  if (!asked_for_name) return nullptr;
  XLValue* name = new_returned_value(4, addin_manager_name());
  return name == nullptr ? nullptr : &name->xl4;
}

extern "C" XLOPER12* XL_CALL xlAddInManagerInfo12(XLOPER12* action) {
  if (mdcallback12_entry == nullptr) return nullptr;
  XLOper12 result;
  XLOper12 target(static_cast<int>(xltypeInt));
  XLOPER12* arguments[2] = {action, &target};
  const int code = mdcallback12_entry(xlCoerce, 2, arguments, &result);
  const bool asked_for_name = code == xlretSuccess && xl_plain_type(static_cast<std::uint32_t>(result.type())) == xltypeInt &&
                              result.as_int() == 1;
  result.forget();
  if (!asked_for_name) return nullptr;
  XLValue* name = new_returned_value(12, addin_manager_name());
  return name == nullptr ? nullptr : &name->xl12;
}
