// An add-in that does, once each, what Excel does not accept, for the tests of xlhost's own
// checks (Linux only): it keeps xlGetName's text, registers an unresolved "?" type, a
// procedure it does not export and argument names that do not match the type text, takes the
// status bar without giving it back and calls a function the host does not offer.
#include <dlfcn.h>

#include <string>

#include "excel/excel_interface.h"

namespace {

MdCallBack12Proc excel() {
  void* self = dlopen(nullptr, RTLD_NOW);
  return self ? reinterpret_cast<MdCallBack12Proc>(dlsym(self, "MdCallBack12")) : nullptr;
}

struct Text {
  explicit Text(const char* s) {
    std::u16string u(s, s + std::char_traits<char>::length(s));
    units.assign(1, static_cast<char16_t>(u.size()));
    units += u;
    value.xltype = xltypeStr;
    value.val.str = &units[0];
  }
  std::u16string units;
  XLOPER12 value{};
};

void register_function(XLOPER12& module, const char* procedure, const char* type, const char* arguments) {
  Text p(procedure), t(type), f(procedure), a(arguments), m("1"), c("Faulty"), e(""), h("help");
  XLOPER12* list[] = {&module, &p.value, &t.value, &f.value, &a.value, &m.value, &c.value, &e.value, &e.value, &h.value};
  XLOPER12 result{};
  excel()(xlfRegister, 10, list, &result);
}

}  // namespace

extern "C" double Twice(double x) { return 2 * x; }
extern "C" double Thrice(double x) { return 3 * x; }

extern "C" int xlAutoOpen() {
  XLOPER12 path{};
  excel()(xlGetName, 0, nullptr, &path);  // never handed back through xlFree
  register_function(path, "Twice", "BB", "x");
  register_function(path, "Thrice", "B?", "x");
  register_function(path, "Missing", "BB", "x");
  register_function(path, "Thrice", "BB", "x,y");
  XLOPER12 yes{};
  yes.xltype = xltypeBool;
  yes.val.xbool = 1;
  Text busy("busy");
  XLOPER12* message[] = {&yes, &busy.value};
  XLOPER12 ignored{};
  excel()(xlcMessage, 2, message, &ignored);
  excel()(89, 0, nullptr, &ignored);  // xlfCaller
  return 1;
}
