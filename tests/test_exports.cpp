// The built library (Telmarok.xll on Windows; on Linux the add-in telmarok_xll.so, and the C
// library libtelmarok.so as test_library_exports), loaded at run time: the version query,
// every name of the export list resolves, and each numerical export reached by its plain name
// gives the same bits as the statically linked function. On 32-bit Windows the exports must
// also clear their own arguments off the stack (stdcall), as Excel expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "examples/telmarok_library.h"
#include "numerical_exports.h"

#ifndef TELMAROK_LIBRARY_FILE
#error "TELMAROK_LIBRARY_FILE names the library to load"
#endif
#ifndef TELMAROK_EXPORT_NAMES
#error "TELMAROK_EXPORT_NAMES lists the names of Telmarok.def, comma-separated"
#endif

namespace {

using telmarok_example::TelmarokLibrary;
using telmarok_test::Args;
using telmarok_test::NumericalExport;

const TelmarokLibrary& library() {
  static const TelmarokLibrary lib(TELMAROK_LIBRARY_FILE);
  return lib;
}

std::vector<std::string> export_list() {
  std::vector<std::string> names;
  std::stringstream list(TELMAROK_EXPORT_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

std::string hex(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a (0x%016llx)", x,
                static_cast<unsigned long long>(telmarok_test::bits_of(x)));
  return buffer;
}

std::string describe(const NumericalExport& e, const Args& a) {
  std::string s = std::string(e.name) + "(";
  for (int i = 0; i < e.arity; ++i) s += (i ? ", " : "") + hex(a[static_cast<std::size_t>(i)]);
  return s + ")";
}

// The export of the loaded library with the same name and signature as `e`.
NumericalExport loaded(const NumericalExport& e) {
  NumericalExport d{e.name, e.arity, nullptr, nullptr, nullptr};
  d.f0 = library().function<telmarok_test::Function0>(e.name);
  d.f1 = library().function<telmarok_test::Function1>(e.name);
  d.f5 = library().function<telmarok_test::Function5>(e.name);
  return d;
}

TEST(Exports, LibraryLoads) {
  ASSERT_TRUE(library().loaded()) << TELMAROK_LIBRARY_FILE << ": " << library().error();
  std::printf("loaded %s\n", library().file_name().c_str());
}

TEST(Exports, EveryNameOfTheExportListResolves) {
  ASSERT_TRUE(library().loaded());
  const std::vector<std::string> names = export_list();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names)
    EXPECT_NE(library().function<void (*)()>(name.c_str()), nullptr) << name;
}

TEST(Exports, EveryNumericalExportIsListed) {
  const std::vector<std::string> names = export_list();
  for (const NumericalExport& e : telmarok_test::numerical_exports())
    EXPECT_NE(std::find(names.begin(), names.end(), e.name), names.end()) << e.name << " is not in Telmarok.def";
}

// The run-time version query: the release of the library loaded, the header's for this build.
TEST(Exports, VersionQueryGivesTheVersionOfTheHeader) {
  ASSERT_TRUE(library().loaded());
  using Version = const char*(TELMAROK_CALL*)(void);
  const Version version = library().function<Version>("telmarok_version");
  ASSERT_NE(version, nullptr) << "telmarok_version is not exported";
  EXPECT_STREQ(version(), TELMAROK_VERSION_STRING);
}

// Reached by name, each export computes exactly what the statically linked code computes.
TEST(Exports, GiveTheBitsOfTheStaticFunctions) {
  ASSERT_TRUE(library().loaded());
  for (const NumericalExport& e : telmarok_test::numerical_exports()) {
    const NumericalExport d = loaded(e);
    ASSERT_NE(d.f0, nullptr) << e.name << " is not exported";
    int mismatches = 0;
    for (const Args& a : telmarok_test::arguments_for(e, 4000)) {
      const double expected = telmarok_test::call(e, a);
      const double got = telmarok_test::call(d, a);
      if (!telmarok_test::same_bits(expected, got) && ++mismatches <= 3)
        ADD_FAILURE() << describe(e, a) << ": loaded " << hex(got) << ", static " << hex(expected);
    }
    EXPECT_EQ(mismatches, 0) << e.name;
  }
}

#if defined(_WIN32) && !defined(_WIN64)

// Calls `function` with one or five doubles on the stack and returns how many bytes of them the
// callee took off: 8 per argument for stdcall, none for cdecl. The double result comes back
// in st(0) and is dropped.
unsigned popped_bytes(const void* function, const double* arguments, unsigned arity) {
  unsigned left_on_stack;
  unsigned count = arity;  // ecx and edx do not survive the call
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "cmpl $1, %%ecx\n\t"
      "je 1f\n\t"
      "pushl 36(%%esi)\n\t"
      "pushl 32(%%esi)\n\t"
      "pushl 28(%%esi)\n\t"
      "pushl 24(%%esi)\n\t"
      "pushl 20(%%esi)\n\t"
      "pushl 16(%%esi)\n\t"
      "pushl 12(%%esi)\n\t"
      "pushl 8(%%esi)\n"
      "1:\n\t"
      "pushl 4(%%esi)\n\t"
      "pushl 0(%%esi)\n\t"
      "call *%%edx\n\t"
      "fstp %%st(0)\n\t"
      "movl %%edi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(left_on_stack), "+d"(function), "+c"(count)
      : "S"(arguments)
      : "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  return 8 * arity - left_on_stack;
}

TEST(Exports, UseStdcallOn32BitWindows) {
  ASSERT_TRUE(library().loaded());
  const double arguments[5] = {1.25, 100.0, 90.0, 1.0, 1.0};
  for (const NumericalExport& e : telmarok_test::numerical_exports()) {
    if (e.arity == 0) continue;  // nothing to pop: the conventions coincide
    const void* address = library().function<const void*>(e.name);
    ASSERT_NE(address, nullptr) << e.name;
    const unsigned arity = static_cast<unsigned>(e.arity);
    EXPECT_EQ(popped_bytes(address, arguments, arity), 8 * arity) << e.name << " is not stdcall";
  }
}

// --kill-at leaves no decorated alias behind.
TEST(Exports, HaveNoDecoratedNames) {
  for (const char* name : {"Bachelier@40", "_Bachelier@40", "_Telmarok@40", "erf_cody@8", "_erf_cody@8"})
    EXPECT_EQ(library().function<void (*)()>(name), nullptr) << name;
}

#endif

}  // namespace
