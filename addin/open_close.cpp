#include <deque>
#include <string>

#include "addin/addin.h"
#include "addin/registry.h"
#include "excel/binding.h"
#include "excel/platform.h"

namespace telmarok {

void register_functions() {
  registration_count = 0;
  const std::string& path = xll_path();
  const std::string& file_name = xll_file_name();
  const std::string& name = addin_name();

  XLValue module(path);
  XLValue result;
  XLValue on(true);
  {
    XLValue message("Registering library " + path);
    excel_call(xlcMessage, &result, 2, &on, &message);
    result.forget();
  }

  XLValue macro_type("1");  // an ordinary worksheet function, shown by the function wizard
  XLValue category(name);
  XLValue shortcut("");
  XLValue help_topic("");

  for (const Registration& r : registration_list()) {
    XLValue procedure(r.procedure);
    XLValue type(resolve_type_text(r.type_text));
    XLValue function(r.function_text.compare(0, 1, ".") == 0 ? name + r.function_text : r.function_text);
    XLValue argument(r.argument_text);
    XLValue help(replace_all(r.function_help, "@THIS_XLL_NAME@", file_name));
    std::deque<XLValue> argument_helps;  // built in place: records do not move
    XLValue* arguments[xl_max_arguments] = {&module,   &procedure, &type,     &function,   &argument,
                                            &macro_type, &category, &shortcut, &help_topic, &help};
    int count = 10;
    for (const std::string& text : r.argument_helps) {
      if (count == xl_max_arguments) break;
      arguments[count++] = &argument_helps.emplace_back(text);
    }
    excel_call(xlfRegister, &result, count, arguments);
    // The register id is not kept; it is a number and owns nothing of ours.
    result.forget();
  }

  const int n = registration_count;
  const std::string closing = "Registered " + std::to_string(n) + (n == 1 ? " function" : " functions") +
                              " from library " + path;
  {
    XLValue message(closing);
    excel_call(xlcMessage, &result, 2, &on, &message);
    result.forget();
  }
  platform::sleep_milliseconds(2000);
  XLValue off(false);
  excel_call(xlcMessage, &result, 1, &off);
  result.forget();
}

}  // namespace telmarok

extern "C" int XL_CALL xlAutoOpen() {
  telmarok::register_functions();
  return 1;
}

extern "C" int XL_CALL xlAutoClose() { return 1; }
