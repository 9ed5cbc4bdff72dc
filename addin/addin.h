// The add-in's entry points for Excel and its identity.
//
// No entry point throws: every text is built in a Text or an XLValue, which take the failure
// of an allocation as a value, and each entry point then answers as Excel expects (see each).
#ifndef TELMAROK_ADDIN_ADDIN_H
#define TELMAROK_ADDIN_ADDIN_H

#include <string_view>

#include "excel/excel_interface.h"
#include "excel/text.h"
#include "excel/values.h"

namespace telmarok {

// Cached on first use. xll_path asks Excel (xlGetName) the first time only.
std::string_view xll_path();
std::string_view xll_file_name();
std::string_view addin_name();
std::string_view addin_manager_name();

// The uncached work behind xll_path and xll_file_name. read_xll_path appends the path to `out`
// and gives false when memory ran out.
bool read_xll_path(Text& out);
std::string_view file_name_of(std::string_view path);

// The work of xlAutoOpen: every record of the registration list registered with Excel, with
// progress on the status bar, which is handed back to Excel at the end whatever happened.
void register_functions();

}  // namespace telmarok

extern "C" {
int XL_CALL xlAutoOpen();
int XL_CALL xlAutoClose();
XLOPER* XL_CALL xlAddInManagerInfo(XLOPER* action);
XLOPER12* XL_CALL xlAddInManagerInfo12(XLOPER12* action);

// Worksheet functions about the add-in. BuildDate and CompilerVersion return a text in the
// bound API's form, which Excel hands back to xlAutoFree or xlAutoFree12; when memory runs out,
// the static #VALUE! error of that form, which Excel does not hand back. Excel calls them as
// returning an XLOPER pointer under API 4 and an XLOPER12 pointer under API 12, so they are
// defined returning void*: one type, and the same return register, for both.
void* XL_CALL BuildDate();
void* XL_CALL CompilerVersion();
int XL_CALL ExcelAPIVersion();
int XL_CALL Bitness();
}

#endif
