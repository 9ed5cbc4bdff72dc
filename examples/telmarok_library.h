// Loads Telmarok at run time, the way a program other than Excel uses it: Telmarok.xll through
// LoadLibraryA on Windows, libtelmarok.so through dlopen on Linux, and each export looked up
// by its plain name.
#ifndef TELMAROK_EXAMPLES_TELMAROK_LIBRARY_H
#define TELMAROK_EXAMPLES_TELMAROK_LIBRARY_H

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "numerics/telmarok.h"

namespace telmarok_example {

using Function0 = double(TELMAROK_CALL*)();
using Function1 = double(TELMAROK_CALL*)(double);
using Function5 = double(TELMAROK_CALL*)(double, double, double, double, double);

class TelmarokLibrary {
 public:
  explicit TelmarokLibrary(const char* path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
    if (handle_ == nullptr) error_ = "LoadLibraryA failed with error " + std::to_string(GetLastError());
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
#endif
  }
  ~TelmarokLibrary() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
  }
  TelmarokLibrary(const TelmarokLibrary&) = delete;
  TelmarokLibrary& operator=(const TelmarokLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The export called `name` as a pointer of type F, or null if the library has no such export.
  template <class F>
  F function(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    FARPROC address = GetProcAddress(handle_, name);
#else
    void* address = dlsym(handle_, name);
#endif
    // A data or generic function pointer becomes a typed one by copying its bits; a cast
    // between unrelated function types draws warnings on both platforms.
    F typed = nullptr;
    static_assert(sizeof typed == sizeof address, "function pointers and addresses differ in size");
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
  }

  // The file the loader actually mapped, which shows which copy of the library was found.
  std::string file_name() const {
    if (handle_ == nullptr) return "";
#if defined(_WIN32)
    char buffer[MAX_PATH];
    DWORD length = GetModuleFileNameA(handle_, buffer, MAX_PATH);
    return std::string(buffer, length);
#else
    Dl_info info{};
    void* some_export = dlsym(handle_, "Telmarok");
    if (some_export == nullptr || dladdr(some_export, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
#endif
  }

 private:
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
  std::string error_;
};

}  // namespace telmarok_example

#endif
