// The array forms: for every function, every kernel table this processor runs and the exported
// NAME_array, the scalar export's bits on every element, whatever the strides (1, larger,
// 0 for broadcasting, negative), the count (0, 1, and every remainder of every lane count) and
// with the output in place of an input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "array_forms.h"
#include "numerical_exports.h"

namespace {

using telmarok::ArrayKernels;
using telmarok_test::ArrayForm;
using telmarok_test::Args;
using telmarok_test::NumericalExport;

const NumericalExport& scalar_export(const ArrayForm& f) {
  for (const NumericalExport& e : telmarok_test::numerical_exports())
    if (std::string(e.name) == f.scalar_name) return e;
  static const NumericalExport none{"", 0, nullptr, nullptr, nullptr};
  ADD_FAILURE() << "no scalar export " << f.scalar_name;
  return none;
}

std::string path_name(const ArrayKernels* k) { return k == nullptr ? "the export" : k->name; }

std::vector<const ArrayKernels*> every_path() {
  std::vector<const ArrayKernels*> paths = telmarok_test::runnable_kernels();
  paths.push_back(nullptr);  // the exported NAME_array, with the table chosen for this processor
  return paths;
}

std::string hex(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", x);
  return buffer;
}

// The arguments laid out at the stride of each operand: element i of operand k is
// store[k][base[k] + i*s[k]].
struct Layout {
  std::vector<double> store[5];
  std::ptrdiff_t base[5] = {0, 0, 0, 0, 0};
  const double* pointer(int k) const { return store[k].data() + base[k]; }
};

Layout lay_out(const std::vector<Args>& args, int arity, const std::ptrdiff_t s[5]) {
  Layout l;
  const auto n = static_cast<std::ptrdiff_t>(args.size());
  for (int k = 0; k < arity; ++k) {
    const std::ptrdiff_t span = s[k] == 0 ? 1 : (n - 1) * (s[k] < 0 ? -s[k] : s[k]) + 1;
    l.store[k].assign(static_cast<std::size_t>(n == 0 ? 1 : span), -777.0);
    l.base[k] = s[k] < 0 ? span - 1 : 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const std::ptrdiff_t at = s[k] == 0 ? 0 : l.base[k] + i * s[k];
      l.store[k][static_cast<std::size_t>(at)] = args[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
    }
  }
  return l;
}

// Compares every element of one call with the scalar export; untouched output elements keep
// their filler. Returns the number of mismatches, reporting the first few.
int check_call(const ArrayForm& f, const ArrayKernels* k, std::vector<Args> args, const std::ptrdiff_t s[5],
               std::ptrdiff_t sy, const char* what) {
  const NumericalExport& e = scalar_export(f);
  // A stride of 0 repeats element 0: the expected values see that element everywhere.
  for (int j = 0; j < f.arity; ++j)
    if (s[j] == 0)
      for (Args& a : args) a[static_cast<std::size_t>(j)] = args[0][static_cast<std::size_t>(j)];
  const Layout l = lay_out(args, f.arity, s);
  const auto n = static_cast<std::ptrdiff_t>(args.size());
  const std::ptrdiff_t magnitude = sy < 0 ? -sy : sy;
  std::vector<double> y(static_cast<std::size_t>(n == 0 ? 1 : (n - 1) * magnitude + 1), 12345.0);
  double* y0 = y.data() + (sy < 0 ? (n - 1) * magnitude : 0);
  if (n == 0) y0 = y.data();
  const double* x[5] = {l.pointer(0), l.pointer(1), l.pointer(2), l.pointer(3), l.pointer(4)};
  telmarok_test::call_array(f, k, args.size(), x, s, y0, sy);
  int mismatches = 0;
  std::vector<bool> written(y.size(), false);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    written[static_cast<std::size_t>(y0 + i * sy - y.data())] = true;
    const double expected = telmarok_test::call(e, args[static_cast<std::size_t>(i)]);
    const double got = y0[i * sy];
    if (!telmarok_test::same_bits(expected, got) && ++mismatches <= 3)
      ADD_FAILURE() << f.scalar_name << "_array through " << path_name(k) << ", " << what << ", element " << i
                    << " of " << n << ": " << hex(got) << ", the scalar export " << hex(expected);
  }
  for (std::size_t j = 0; j < y.size(); ++j)
    if (!written[j] && y[j] != 12345.0 && ++mismatches <= 3)
      ADD_FAILURE() << f.scalar_name << "_array through " << path_name(k) << ", " << what
                    << ": wrote outside its elements, at " << j;
  return mismatches;
}

// Every path on the generated arguments of each function, contiguous.
TEST(ArrayForms, GiveTheScalarBitsOnEveryPath) {
  for (const ArrayForm& f : telmarok_test::array_forms()) {
    const std::vector<Args> args = telmarok_test::arguments_for(scalar_export(f), 20000);
    const std::ptrdiff_t ones[5] = {1, 1, 1, 1, 1};
    for (const ArrayKernels* k : every_path())
      EXPECT_EQ(check_call(f, k, args, ones, 1, "contiguous"), 0) << f.scalar_name << " through " << path_name(k);
  }
}

TEST(ArrayForms, ProcessorRunsTheChosenTable) {
  const ArrayKernels& chosen = telmarok::active_array_kernels();
  EXPECT_EQ(telmarok::array_kernels_named(chosen.name), &chosen);
  std::printf("array kernels in use: %s (%d lanes)\n", chosen.name, chosen.lanes);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(std::string(chosen.name), "scalar");
#endif
  EXPECT_EQ(telmarok::array_kernels_named("avx3"), nullptr);
  EXPECT_EQ(telmarok::array_kernels_named(""), nullptr);
}

struct StrideCase {
  const char* what;
  std::ptrdiff_t s[5];
  std::ptrdiff_t sy;
};

// Counts from 0 to 17 cover n = 0, 1 and every remainder of 2, 4 and 8 lanes, with whole
// vectors before the remainder; 33 a few whole vectors more.
TEST(ArrayForms, StridesAndCounts) {
  const StrideCase cases[] = {
      {"contiguous", {1, 1, 1, 1, 1}, 1},
      {"stride 2 in, 3 out", {2, 2, 2, 2, 2}, 3},
      {"mixed strides", {1, 3, 1, 2, 5}, 1},
      {"negative strides", {-1, -2, -1, -3, -1}, -1},
      {"negative out", {1, 1, 1, 1, 1}, -2},
      {"broadcast first", {0, 1, 1, 1, 1}, 1},
      {"broadcast all but first", {1, 0, 0, 0, 0}, 1},
      {"broadcast everything", {0, 0, 0, 0, 0}, 1},
      {"broadcast with negative", {0, -1, 0, -1, 2}, 2},
  };
  const std::size_t counts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 33};
  for (const ArrayForm& f : telmarok_test::array_forms()) {
    const std::vector<Args> all = telmarok_test::arguments_for(scalar_export(f), 200);
    for (const StrideCase& c : cases) {
      if (f.arity == 1 && c.s[0] == 1 && c.sy == 1 && c.what != std::string("contiguous")) continue;
      for (std::size_t n : counts) {
        // A window of the arguments that starts away from the specials at the front.
        const std::vector<Args> args(all.begin() + 40, all.begin() + 40 + static_cast<std::ptrdiff_t>(n));
        const std::string what = std::string(c.what) + ", n = " + std::to_string(n);
        for (const ArrayKernels* k : every_path()) EXPECT_EQ(check_call(f, k, args, c.s, c.sy, what.c_str()), 0);
      }
    }
  }
}

// The output in place of an input with the same stride: each element is read before its
// result is written.
TEST(ArrayForms, InPlace) {
  struct InPlaceCase {
    int input;  // the operand that the output replaces
    std::ptrdiff_t stride;
  };
  const InPlaceCase cases[] = {{0, 1}, {0, 3}, {0, -1}, {1, 1}, {4, 2}, {3, -2}};
  for (const ArrayForm& f : telmarok_test::array_forms()) {
    const std::vector<Args> all = telmarok_test::arguments_for(scalar_export(f), 100);
    const NumericalExport& e = scalar_export(f);
    for (const InPlaceCase& c : cases) {
      if (c.input >= f.arity) continue;
      for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{19}, std::size_t{64}}) {
        const std::vector<Args> args(all.begin() + 20, all.begin() + 20 + static_cast<std::ptrdiff_t>(n));
        for (const ArrayKernels* k : every_path()) {
          std::ptrdiff_t s[5] = {1, 1, 1, 1, 1};
          s[c.input] = c.stride;
          Layout l = lay_out(args, f.arity, s);
          const double* x[5] = {l.pointer(0), l.pointer(1), l.pointer(2), l.pointer(3), l.pointer(4)};
          double* y = l.store[c.input].data() + l.base[c.input];
          telmarok_test::call_array(f, k, n, x, s, y, c.stride);
          int mismatches = 0;
          for (std::size_t i = 0; i < n; ++i) {
            const double expected = telmarok_test::call(e, args[i]);
            const double got = y[static_cast<std::ptrdiff_t>(i) * c.stride];
            if (!telmarok_test::same_bits(expected, got) && ++mismatches <= 3)
              ADD_FAILURE() << f.scalar_name << "_array in place of operand " << c.input << ", stride " << c.stride
                            << ", through " << path_name(k) << ", element " << i << ": " << hex(got)
                            << ", the scalar export " << hex(expected);
          }
          EXPECT_EQ(mismatches, 0);
        }
      }
    }
  }
}

}  // namespace
