// Cross-target agreement of the numerical exports.
//
//   target_agreement dump FILE                  (on every target)
//   target_agreement compare LINUX WIN64 WIN32  (on Linux)
//
// `dump` evaluates every numerical export on the shared arguments of numerical_exports.h twice:
// once with the platform's own exp and log, noting for each evaluation whether it called either
// of them, and once with a portable exp and log defined below, which use only correctly rounded
// operations and so give the same bits everywhere. The program is linked with
// --wrap=exp --wrap=log, so every call that the library's code makes to exp or log lands in
// __wrap_exp or __wrap_log here.
//
// The platform pass runs twice, under the x87 control word that MinGW's start-up code sets
// (64-bit precision) and under the one Windows gives a new process such as Excel (53-bit
// precision). MinGW's exp and log compute on the x87 registers, so their last bits would depend
// on it; every export selects 64-bit precision for the length of the call and gives the caller
// its control word back, and this pass checks both.
//
// `compare` then requires:
//   - with the portable exp and log, the three targets agree bit for bit on every evaluation:
//     whatever else differs between them (compiler, runtime, calling convention) leaves no trace;
//   - with the platform's exp and log, under either precision, the two Windows builds agree bit
//     for bit, and Linux agrees with them on every evaluation that called neither exp nor log;
//   - no Windows result depends on the caller's x87 precision, and every call leaves the
//     caller's control word as it found it;
// and reports, per export, how many results Linux and Windows give differently.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerical_exports.h"

namespace {

using telmarok_test::Args;
using telmarok_test::bits_of;
using telmarok_test::from_bits;
using telmarok_test::NumericalExport;
using telmarok_test::same_bits;

constexpr std::size_t one_argument_count = 60000;
constexpr std::size_t five_argument_count = 120000;

std::size_t argument_count(const NumericalExport& e) {
  return e.arity == 5 ? five_argument_count : one_argument_count;
}

// exp from a Cody–Waite reduction x = k·ln 2 + r and a Taylor polynomial in r; accurate to an
// ulp or so, and evaluated in one fixed order of correctly rounded operations.
double portable_exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.782712893384) return std::numeric_limits<double>::infinity();
  if (x < -745.1332191019412) return 0.0;
  const double ln2_hi = 0x1.62e42fee00000p-1;  // k·ln2_hi is exact for |k| < 2^11
  const double ln2_lo = 0x1.a39ef35793c76p-33;
  const double scaled = x * 0x1.71547652b82fep+0;
  const int k = static_cast<int>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  const double r = (x - k * ln2_hi) - k * ln2_lo;
  static const double inverse_factorial[] = {
      1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
      1.0 / 40320.0,      1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,
      1.0 / 6.0,          0.5,               1.0,              1.0};
  double p = 0.0;
  for (double c : inverse_factorial) p = p * r + c;
  using telmarok_test::SplitMix64;
  if (k > 1023) return (p * 2.0) * SplitMix64::power_of_two(k - 1);
  if (k < -1022) return (p * SplitMix64::power_of_two(k + 1000)) * SplitMix64::power_of_two(-1000);
  return p * SplitMix64::power_of_two(k);
}

// log from x = m·2^e with m in [√½, √2) and log m = 2·atanh(s), s = (m − 1)/(m + 1).
double portable_log(double x) {
  if (std::isnan(x)) return x;
  if (x < 0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0) return -std::numeric_limits<double>::infinity();
  if (std::isinf(x)) return x;
  int e = 0;
  if (x < std::numeric_limits<double>::min()) {
    x *= 0x1p54;
    e = -54;
  }
  const std::uint64_t b = bits_of(x);
  e += static_cast<int>((b >> 52) & 0x7ff) - 1023;
  double m = from_bits((b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1;
  }
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  double series = 0.0;
  for (int k = 10; k >= 1; --k) series = (series + 1.0 / (2 * k + 1)) * z;
  const double ln2_hi = 0x1.62e42fee00000p-1;
  const double ln2_lo = 0x1.a39ef35793c76p-33;
  return e * ln2_hi + ((s + s * series) * 2.0 + e * ln2_lo);
}

bool portable = false;
unsigned long platform_calls = 0;

// Sets the precision control of the x87 control word: 64-bit or 53-bit significands.
void set_x87_precision(bool extended) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<unsigned short>((cw & ~0x300u) | (extended ? 0x300u : 0x200u));
  __asm__ volatile("fldcw %0" : : "m"(cw));
#else
  (void)extended;
#endif
}

unsigned short x87_control_word() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}

bool x87_extended() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return (cw & 0x300u) == 0x300u;
#else
  return true;
#endif
}

}  // namespace

extern "C" {
double __real_exp(double);
double __real_log(double);
double __wrap_exp(double x) {
  ++platform_calls;
  return portable ? portable_exp(x) : __real_exp(x);
}
double __wrap_log(double x) {
  ++platform_calls;
  return portable ? portable_log(x) : __real_log(x);
}
}

namespace {

struct Results {
  std::string name;
  std::uint64_t arguments_hash = 0;
  std::vector<std::uint64_t> platform;     // with the platform's exp and log, x87 64-bit
  std::vector<std::uint64_t> platform53;   // the same, x87 53-bit
  std::vector<std::uint8_t> calls_exp_log;  // 1 where that evaluation called exp or log
  std::vector<std::uint64_t> portable;     // with the portable exp and log
};

std::uint64_t hash_arguments(const std::vector<Args>& arguments) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const Args& a : arguments)
    for (double x : a) h = (h ^ bits_of(x)) * 0x100000001b3ULL;
  return h;
}

Results evaluate(const NumericalExport& e) {
  const std::vector<Args> arguments = telmarok_test::arguments_for(e, argument_count(e));
  Results r;
  r.name = e.name;
  r.arguments_hash = hash_arguments(arguments);
  const bool extended = x87_extended();
  for (const Args& a : arguments) {
    portable = false;
    platform_calls = 0;
    set_x87_precision(true);
    r.platform.push_back(bits_of(telmarok_test::call(e, a)));
    r.calls_exp_log.push_back(platform_calls != 0 ? 1 : 0);
    set_x87_precision(false);
    const unsigned short caller = x87_control_word();
    r.platform53.push_back(bits_of(telmarok_test::call(e, a)));
    if (x87_control_word() != caller)
      throw std::runtime_error(std::string(e.name) + " did not give the caller its x87 control word back");
    set_x87_precision(extended);
    portable = true;
    r.portable.push_back(bits_of(telmarok_test::call(e, a)));
  }
  portable = false;
  return r;
}

const char magic[8] = {'T', 'L', 'M', 'K', 'A', 'G', 'R', '2'};

template <class T>
void put(std::FILE* f, const T* data, std::size_t n) {
  if (n != 0 && std::fwrite(data, sizeof(T), n, f) != n) throw std::runtime_error("write failed");
}

template <class T>
void get(std::FILE* f, T* data, std::size_t n) {
  if (n != 0 && std::fread(data, sizeof(T), n, f) != n) throw std::runtime_error("file too short");
}

int dump(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  const auto& exports = telmarok_test::numerical_exports();
  put(f, magic, 8);
  const std::uint32_t n = static_cast<std::uint32_t>(exports.size());
  put(f, &n, 1);
  std::size_t total = 0;
  for (const NumericalExport& e : exports) {
    const Results r = evaluate(e);
    const std::uint32_t name_length = static_cast<std::uint32_t>(r.name.size());
    const std::uint32_t count = static_cast<std::uint32_t>(r.platform.size());
    put(f, &name_length, 1);
    put(f, r.name.data(), name_length);
    put(f, &count, 1);
    put(f, &r.arguments_hash, 1);
    put(f, r.platform.data(), count);
    put(f, r.platform53.data(), count);
    put(f, r.calls_exp_log.data(), count);
    put(f, r.portable.data(), count);
    total += count;
  }
  if (std::fclose(f) != 0) return 1;
  std::printf("%zu evaluations of %u exports written to %s\n", total, n, path);
  return 0;
}

std::vector<Results> load(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) throw std::runtime_error(std::string("cannot read ") + path);
  char m[8];
  get(f, m, 8);
  if (std::memcmp(m, magic, 8) != 0) throw std::runtime_error(std::string(path) + " is not a dump");
  std::uint32_t n;
  get(f, &n, 1);
  std::vector<Results> all(n);
  for (Results& r : all) {
    std::uint32_t name_length, count;
    get(f, &name_length, 1);
    r.name.resize(name_length);
    get(f, &r.name[0], name_length);
    get(f, &count, 1);
    get(f, &r.arguments_hash, 1);
    r.platform.resize(count);
    r.platform53.resize(count);
    r.calls_exp_log.resize(count);
    r.portable.resize(count);
    get(f, r.platform.data(), count);
    get(f, r.platform53.data(), count);
    get(f, r.calls_exp_log.data(), count);
    get(f, r.portable.data(), count);
  }
  std::fclose(f);
  return all;
}

bool same(std::uint64_t a, std::uint64_t b) { return same_bits(from_bits(a), from_bits(b)); }

// Distance in units in the last place between two finite doubles of one sign, else "huge".
std::uint64_t ulps(std::uint64_t a, std::uint64_t b) {
  const double x = from_bits(a), y = from_bits(b);
  if (!std::isfinite(x) || !std::isfinite(y) || std::signbit(x) != std::signbit(y))
    return std::numeric_limits<std::uint64_t>::max();
  return a > b ? a - b : b - a;
}

std::string describe(const NumericalExport& e, const Args& a) {
  std::string s = std::string(e.name) + "(";
  char buffer[40];
  for (int i = 0; i < e.arity; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%a", i ? ", " : "", a[static_cast<std::size_t>(i)]);
    s += buffer;
  }
  return s + ")";
}

void report(const char* what, const NumericalExport& e, const Args& a, std::uint64_t x, std::uint64_t y) {
  std::printf("  %s: %s gives %a and %a\n", what, describe(e, a).c_str(), from_bits(x), from_bits(y));
}

int compare(const char* linux_path, const char* win64_path, const char* win32_path) {
  const std::vector<Results> linux_results = load(linux_path);
  const std::vector<Results> win64 = load(win64_path);
  const std::vector<Results> win32 = load(win32_path);
  const auto& exports = telmarok_test::numerical_exports();
  if (linux_results.size() != exports.size() || win64.size() != exports.size() || win32.size() != exports.size()) {
    std::printf("FAIL: the dumps cover different sets of exports\n");
    return 1;
  }

  unsigned long failures = 0, total = 0;
  std::printf("%-17s %9s %14s %16s %9s %17s\n", "export", "arguments", "no exp or log", "Linux != Windows",
              "max ulps", "x87 53 != 64 bits");
  for (std::size_t i = 0; i < exports.size(); ++i) {
    const NumericalExport& e = exports[i];
    const Results& l = linux_results[i];
    const Results& w = win64[i];
    const Results& v = win32[i];
    const std::vector<Args> arguments = telmarok_test::arguments_for(e, argument_count(e));
    if (l.name != e.name || w.name != e.name || v.name != e.name || l.arguments_hash != hash_arguments(arguments) ||
        w.arguments_hash != l.arguments_hash || v.arguments_hash != l.arguments_hash ||
        l.platform.size() != arguments.size() || w.platform.size() != arguments.size() ||
        v.platform.size() != arguments.size()) {
      std::printf("FAIL: %s: the targets generated different arguments\n", e.name);
      ++failures;
      continue;
    }
    unsigned long free_of_exp_log = 0, differ = 0, precision_dependent = 0, shown = 0;
    std::uint64_t max_ulps = 0;
    auto fail = [&](const char* what, const Args& a, std::uint64_t x, std::uint64_t y) {
      ++failures;
      if (++shown <= 5) report(what, e, a, x, y);
    };
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      const Args& a = arguments[k];
      ++total;
      if (!same(l.portable[k], w.portable[k]))
        fail("Linux and win64 differ with the portable exp and log", a, l.portable[k], w.portable[k]);
      if (!same(w.portable[k], v.portable[k]))
        fail("win64 and win32 differ with the portable exp and log", a, w.portable[k], v.portable[k]);
      if (!same(w.platform[k], v.platform[k])) fail("win64 and win32 differ", a, w.platform[k], v.platform[k]);
      if (!same(w.platform53[k], v.platform53[k]))
        fail("win64 and win32 differ with 53-bit x87 precision", a, w.platform53[k], v.platform53[k]);
      if (!same(w.platform[k], w.platform53[k])) {
        ++precision_dependent;
        fail("a win64 result depends on the caller's x87 precision", a, w.platform[k], w.platform53[k]);
      }
      if (!same(v.platform[k], v.platform53[k]))
        fail("a win32 result depends on the caller's x87 precision", a, v.platform[k], v.platform53[k]);
      const bool exp_log = l.calls_exp_log[k] || w.calls_exp_log[k] || v.calls_exp_log[k];
      if (!exp_log) ++free_of_exp_log;
      if (!exp_log && !same(l.platform[k], w.platform53[k]))
        fail("Linux and Windows (53-bit x87) differ without exp or log", a, l.platform[k], w.platform53[k]);
      if (!same(l.platform[k], w.platform[k])) {
        if (!exp_log) fail("Linux and Windows differ without exp or log", a, l.platform[k], w.platform[k]);
        ++differ;
        const std::uint64_t d = ulps(l.platform[k], w.platform[k]);
        if (d > max_ulps) max_ulps = d;
      }
    }
    char ulp_text[24] = "-";
    if (max_ulps == std::numeric_limits<std::uint64_t>::max())
      std::snprintf(ulp_text, sizeof ulp_text, "non-finite");
    else if (differ != 0)
      std::snprintf(ulp_text, sizeof ulp_text, "%" PRIu64, max_ulps);
    std::printf("%-17s %9zu %14lu %16lu %9s %17lu\n", e.name, arguments.size(), free_of_exp_log, differ, ulp_text,
                precision_dependent);
  }
  if (failures != 0) {
    std::printf("FAIL: %lu disagreements among %lu evaluations\n", failures, total);
    return 1;
  }
  std::printf("%lu evaluations: win64 and win32 agree bit for bit and give the same bits under either x87 "
              "precision of the caller; Linux agrees with them wherever exp and log are not called; with a "
              "portable exp and log all three agree everywhere\n",
              total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return dump(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3], argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s dump FILE | compare LINUX WIN64 WIN32\n", argv[0]);
  return 2;
}
