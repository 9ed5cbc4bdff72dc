// The add-in's entry points for Excel and its identity.
#ifndef TELMAROK_ADDIN_ADDIN_H
#define TELMAROK_ADDIN_ADDIN_H

#include <string>

#include "excel/excel_interface.h"
#include "excel/values.h"

namespace telmarok {

// Cached on first use. xll_path asks Excel (xlGetName) the first time only.
const std::string& xll_path();
const std::string& xll_file_name();
const std::string& addin_name();
const std::string& addin_manager_name();

// The uncached work behind xll_path and xll_file_name.
std::string read_xll_path();
std::string file_name_of(const std::string& path);

// The work of xlAutoOpen: every record of the registration list registered with Excel, with
// progress on the status bar.
void register_functions();

}  // namespace telmarok

extern "C" {
int XL_CALL xlAutoOpen();
int XL_CALL xlAutoClose();
XLOPER* XL_CALL xlAddInManagerInfo(XLOPER* action);
XLOPER12* XL_CALL xlAddInManagerInfo12(XLOPER12* action);

// Worksheet functions about the add-in. BuildDate and CompilerVersion return a text in the
// bound API's form, which Excel hands back to xlAutoFree or xlAutoFree12.
telmarok::XLValue* XL_CALL BuildDate();
telmarok::XLValue* XL_CALL CompilerVersion();
int XL_CALL ExcelAPIVersion();
int XL_CALL Bitness();
}

#endif
