// What the tests that bind a fake Excel share: the process's binding saved and put back, and
// the exit status of fatal_error.
#ifndef TELMAROK_TESTS_BINDING_SUPPORT_H
#define TELMAROK_TESTS_BINDING_SUPPORT_H

#include "excel/binding.h"

namespace telmarok_test {

// exit(-1) as the parent sees it: the low byte on POSIX, the whole code on Windows.
#if defined(_WIN32)
constexpr int exit_minus_one = -1;
#else
constexpr int exit_minus_one = 255;
#endif

// Holds the API version and both callback entries as they were at construction and puts them
// back on destruction, so that a fixture may bind whatever it likes.
class SavedBinding {
 public:
  SavedBinding() = default;
  ~SavedBinding() {
    telmarok::excel_api_version = version_;
    telmarok::excel4v_entry = excel4v_;
    telmarok::mdcallback12_entry = mdcallback12_;
  }
  SavedBinding(const SavedBinding&) = delete;
  SavedBinding& operator=(const SavedBinding&) = delete;

 private:
  int version_ = telmarok::excel_api_version;
  Excel4vProc excel4v_ = telmarok::excel4v_entry;
  MdCallBack12Proc mdcallback12_ = telmarok::mdcallback12_entry;
};

}  // namespace telmarok_test

#endif
