// Worksheet functions that report on the add-in, with their registrations.
#include "addin/addin.h"
#include "addin/registry.h"
#include "excel/binding.h"

using namespace telmarok;

namespace {

#if defined(__clang__)
constexpr const char compiler_version[] = "Clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char compiler_version[] = "GCC " __VERSION__;
#elif defined(_MSC_VER)
#define TELMAROK_STRING2(x) #x
#define TELMAROK_STRING(x) TELMAROK_STRING2(x)
constexpr const char compiler_version[] = "MSVC " TELMAROK_STRING(_MSC_FULL_VER);
#else
constexpr const char compiler_version[] = "unknown compiler";
#endif

// "?" at static initialisation: Excel is not bound yet, registration resolves it to P or Q.
int build_date_registration =
    add_registration("BuildDate", ".", "?", "", "returns the build date of this DLL (@THIS_XLL_NAME@).");
int compiler_version_registration = add_registration(
    "CompilerVersion", ".", "?", "",
    "returns the compiler name and version number that this DLL (@THIS_XLL_NAME@) was built with.");
int excel_api_version_registration =
    add_registration("ExcelAPIVersion", ".", "J", "", "returns the Excel API version in use.");
int bitness_registration = add_registration("Bitness", ".", "J", "", "returns the bitness of this XLL.");

// A new text value with xlbitDLLFree, or #VALUE! when memory runs out; null with no API bound.
void* returned_text(std::string_view text) {
  XLValue* value = new_returned_value(excel_api_version, text);
  if (value != nullptr) return value;
  return value_error_record(excel_api_version);
}

}  // namespace

extern "C" void* XL_CALL BuildDate() { return returned_text(build_date); }

extern "C" void* XL_CALL CompilerVersion() { return returned_text(compiler_version); }

extern "C" int XL_CALL ExcelAPIVersion() { return excel_api_version; }

extern "C" int XL_CALL Bitness() { return static_cast<int>(sizeof(void*) * 8); }
