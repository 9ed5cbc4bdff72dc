#include "excel/binding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "excel/platform.h"

namespace telmarok {

Excel4vProc excel4v_entry = nullptr;
MdCallBack12Proc mdcallback12_entry = nullptr;
int registration_count = 0;
char build_date[25] = {};

void format_build_date(std::uint32_t time_stamp) {
  // The stamp counts seconds from 1970 without sign: stamps from 2^31 on lie in 2038 and later.
  const char* text = platform::ctime_of(time_stamp);
  if (text == nullptr) return;
  std::strncpy(build_date, text, 24);
  build_date[24] = 0;
}

void bind_excel() {
  mdcallback12_entry = platform::find_mdcallback12();
  if (mdcallback12_entry != nullptr) {
    excel_api_version = 12;
    return;
  }
  excel4v_entry = platform::find_excel4v();
  if (excel4v_entry != nullptr) excel_api_version = 4;
}

int excel_call(int xlfn, XLValue* result, int count, XLValue** arguments) {
  int code;
  // A union and its members share one address, so an XLValue pointer is the pointer to its
  // record in the form of the bound API.
  if (excel_api_version == 4) {
    code = excel4v_entry(xlfn, &result->xl4, count, reinterpret_cast<XLOPER**>(arguments));
  } else if (excel_api_version == 12) {
    code = mdcallback12_entry(xlfn, count, reinterpret_cast<XLOPER12**>(arguments), &result->xl12);
  } else {
    fatal_error("Excel callback interface not found.");
  }
  if (code == xlretSuccess && xlfn == xlfRegister && result->type() != static_cast<int>(xltypeErr)) {
    ++registration_count;
  }
  return code;
}

void fatal_error(const char* message) {
  std::fputs(message, stderr);
  std::fflush(stderr);
  std::exit(-1);
}

}  // namespace telmarok
