#include <new>

#include "addin/addin.h"
#include "addin/registry.h"
#include "excel/binding.h"
#include "excel/platform.h"

namespace telmarok {

namespace {

// The text into `value`, which is nil: left nil when memory ran out while the text was built
// (a text cut short is not passed), or when the value's own block finds none.
void build(XLValue& value, const Text& text) {
  if (text.ok()) new (&value) XLValue(text.view());
}

// Shows a text on the status bar. A text that found no memory reaches Excel as nil, which
// shows nothing; the status bar is handed back all the same.
void show(const Text& text) {
  XLValue on(true);
  XLValue message;
  build(message, text);
  XLValue result;
  excel_call(xlcMessage, &result, 2, &on, &message);
  result.forget();
}

// One xlfRegister call for the record. Every text is built without throwing; one that found no
// memory is passed as nil, and Excel refuses the registration, which is then not counted.
void register_one(const Registration& r, XLValue& module, XLValue& macro_type, XLValue& category,
                  XLValue& shortcut, XLValue& help_topic, std::string_view name, std::string_view file_name,
                  Text& scratch) {
  XLValue procedure(r.procedure), type, function, argument(r.argument_text), help;
  scratch.clear();
  resolve_type_text(r.type_text, scratch);
  build(type, scratch);
  scratch.clear();
  append_function_name(scratch, r, name);
  build(function, scratch);
  scratch.clear();
  append_replacing(scratch, r.function_help, "@THIS_XLL_NAME@", file_name);
  build(help, scratch);
  XLValue argument_helps[max_argument_helps];  // nil, built over in place: records do not move
  XLValue* arguments[xl_max_arguments] = {&module,   &procedure, &type,     &function,   &argument,
                                          &macro_type, &category, &shortcut, &help_topic, &help};
  int count = 10;
  for (std::size_t i = 0; i < r.argument_help_count && count < xl_max_arguments; ++i) {
    new (&argument_helps[i]) XLValue(r.argument_helps[i]);
    arguments[count++] = &argument_helps[i];
  }
  XLValue result;
  excel_call(xlfRegister, &result, count, arguments);
  // The register id is not kept; it is a number and owns nothing of ours.
  result.forget();
}

}  // namespace

void register_functions() {
  registration_count = 0;
  const std::string_view path = xll_path();
  const std::string_view file_name = xll_file_name();
  const std::string_view name = addin_name();

  Text text;
  text.append("Registering library ");
  text.append(path);
  show(text);

  XLValue module(path);
  XLValue macro_type("1");  // an ordinary worksheet function, shown by the function wizard
  XLValue category(name);
  XLValue shortcut("");
  XLValue help_topic("");
  for (const Registration& r : registration_list())
    register_one(r, module, macro_type, category, shortcut, help_topic, name, file_name, text);

  const int n = registration_count;
  text.clear();
  text.append("Registered ");
  text.append_decimal(n);
  text.append(n == 1 ? " function" : " functions");
  text.append(" from library ");
  text.append(path);
  show(text);
  platform::sleep_milliseconds(2000);
  XLValue off(false);
  XLValue result;
  excel_call(xlcMessage, &result, 1, &off);
  result.forget();
}

}  // namespace telmarok

extern "C" int XL_CALL xlAutoOpen() {
  telmarok::register_functions();
  return 1;
}

extern "C" int XL_CALL xlAutoClose() { return 1; }
