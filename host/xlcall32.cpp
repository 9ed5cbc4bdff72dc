// The companion library of the API-4 host, in the place of Excel's xlcall32: its Excel4v
// forwards every call to the host executable that loaded the add-in (its export
// xlhost_excel4v).
#include "excel/excel_interface.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

Excel4vProc host_excel4v() {
#if defined(_WIN32)
  // Through void* as GetProcAddress gives an untyped entry point.
  return reinterpret_cast<Excel4vProc>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "xlhost_excel4v")));
#else
  void* self = dlopen(nullptr, RTLD_NOW);
  return self ? reinterpret_cast<Excel4vProc>(dlsym(self, "xlhost_excel4v")) : nullptr;
#endif
}

}  // namespace

// Exported undecorated (xlcall32.def on Windows).
extern "C" int XL_CALL Excel4v(int xlfn, XLOPER* result, int count, XLOPER** arguments) {
  static const Excel4vProc host = host_excel4v();
  return host ? host(xlfn, result, count, arguments) : xlretFailed;
}
