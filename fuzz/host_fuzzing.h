// What the xlhost fuzz targets share: the add-in (telmarok_xll.so of this build) opened by the
// stand-in Excel as xlhost opens it. Its two-second status-bar pause is skipped: the targets
// link no_pause.cpp.
#ifndef TELMAROK_FUZZ_HOST_FUZZING_H
#define TELMAROK_FUZZ_HOST_FUZZING_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/excel_stand_in.h"
#include "host/host_platform.h"

#ifndef TELMAROK_FUZZ_ADDIN
#error "TELMAROK_FUZZ_ADDIN names the add-in to load"
#endif

namespace telmarok_fuzz {

// xlhost writes a line to standard error for every formula it rejects, so scripts/fuzz closes
// the host targets' standard error (-close_fd_mask=3); their own reports go to a copy of it
// made before that (keep_reports, from LLVMFuzzerInitialize).
inline int& report_fd() {
  static int fd = 2;
  return fd;
}
inline void keep_reports() {
  const int fd = dup(2);
  if (fd >= 0) report_fd() = fd;
}
[[noreturn]] inline void fail(const std::string& what) {
  const std::string line = what + "\n";
  if (write(report_fd(), line.data(), line.size()) < 0) {
  }
  std::abort();
}

inline xlhost::Library& add_in() {
  static xlhost::Library library;
  return library;
}

// xlGetName's answer, given to the stand-in Excel as UTF-8 or as UTF-16 units, whichever it takes.
inline void set_path(void (*set)(const std::string&), const std::string& path) { set(path); }
inline void set_path(void (*set)(const std::u16string&), const std::string& path) { set(xlhost::utf16_from_utf8(path)); }

// Loads the add-in, binds it to the stand-in Excel and opens it (xlAutoOpen).
inline void open_add_in() {
  std::string error;
  if (!add_in().load(TELMAROK_FUZZ_ADDIN, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", TELMAROK_FUZZ_ADDIN, error.c_str());
    std::exit(1);
  }
  xlhost::Session& s = xlhost::session();
  s.api = 12;
  s.library = &add_in();
  set_path(&xlhost::set_add_in_path, add_in().path());
  using EntryPoint = int(XL_CALL*)();
  auto open = reinterpret_cast<EntryPoint>(add_in().symbol("xlAutoOpen"));
  if (open == nullptr || open() != 1 || s.functions.empty() || s.faults != 0) {
    std::fprintf(stderr, "the add-in did not open\n");
    std::exit(1);
  }
}

}  // namespace telmarok_fuzz

#endif
