// The numerical exports as a table, and one deterministic set of arguments for each of them
// that every target generates bit for bit alike: a splitmix64 stream seeded by the export's
// name drives special values, raw bit patterns and realistic ranges. The generator uses only
// operations whose results IEEE-754 fixes (+, -, *, /, sqrt, nextafter), so the arguments
// cannot differ between targets.
#ifndef TELMAROK_TESTS_NUMERICAL_EXPORTS_H
#define TELMAROK_TESTS_NUMERICAL_EXPORTS_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/telmarok.h"

namespace telmarok_test {

using Args = std::array<double, 5>;
using Function0 = double(TELMAROK_CALL*)();
using Function1 = double(TELMAROK_CALL*)(double);
using Function5 = double(TELMAROK_CALL*)(double, double, double, double, double);

struct NumericalExport {
  const char* name;
  int arity;  // 0, 1 or 5
  Function0 f0;
  Function1 f1;
  Function5 f5;
};

inline double call(const NumericalExport& e, const Args& a) {
  switch (e.arity) {
    case 0: return e.f0();
    case 1: return e.f1(a[0]);
    default: return e.f5(a[0], a[1], a[2], a[3], a[4]);
  }
}

// The statically linked functions, in the order of numerics/telmarok.h.
inline const std::vector<NumericalExport>& numerical_exports() {
  static const std::vector<NumericalExport> table = {
      {"erf_cody", 1, nullptr, erf_cody, nullptr},
      {"erfc_cody", 1, nullptr, erfc_cody, nullptr},
      {"erfcx_cody", 1, nullptr, erfcx_cody, nullptr},
      {"NormPdf", 1, nullptr, NormPdf, nullptr},
      {"NormCdf", 1, nullptr, NormCdf, nullptr},
      {"norm_cdf", 1, nullptr, norm_cdf, nullptr},
      {"inverse_norm_cdf", 1, nullptr, inverse_norm_cdf, nullptr},
      {"DblEpsilon", 0, DblEpsilon, nullptr, nullptr},
      {"DblMin", 0, DblMin, nullptr, nullptr},
      {"PhiTilde", 1, nullptr, PhiTilde, nullptr},
      {"InvPhiTilde", 1, nullptr, InvPhiTilde, nullptr},
      {"Bachelier", 5, nullptr, nullptr, Bachelier},
      {"Telmarok", 5, nullptr, nullptr, Telmarok},
      {"BachelierDelta", 5, nullptr, nullptr, BachelierDelta},
      {"BachelierDualDelta", 5, nullptr, nullptr, BachelierDualDelta},
      {"BachelierGamma", 5, nullptr, nullptr, BachelierGamma},
      {"BachelierVega", 5, nullptr, nullptr, BachelierVega},
      {"BachelierTheta", 5, nullptr, nullptr, BachelierTheta},
      {"BachelierVanna", 5, nullptr, nullptr, BachelierVanna},
      {"BachelierVolga", 5, nullptr, nullptr, BachelierVolga},
      {"BachelierDigital", 5, nullptr, nullptr, BachelierDigital},
      {"NormalVolFromBlack", 5, nullptr, nullptr, NormalVolFromBlack},
      {"telmarok_exp", 1, nullptr, telmarok_exp, nullptr},
      {"telmarok_log", 1, nullptr, telmarok_log, nullptr},
  };
  return table;
}

inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Bit equality, except that every NaN equals every NaN (+0 and -0 differ).
inline bool same_bits(double a, double b) {
  return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
  double raw() { return from_bits(next()); }  // any double, NaNs and subnormals included
  bool coin() { return (next() >> 63) != 0; }
  int below(int n) { return static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(n)); }
  // 2^e with e uniform in [lo, hi], times a uniform mantissa in [1, 2): magnitudes spread
  // evenly over binary orders, down into the subnormal range when lo < -1022.
  double magnitude(int lo, int hi) {
    int e = lo + below(hi - lo + 1);
    double m = 1.0 + unit();
    // Scale in two exact steps so that 2^e below the normal range rounds only once.
    if (e < -1000) return (m * power_of_two(e + 1000)) * power_of_two(-1000);
    return m * power_of_two(e);
  }
  static double power_of_two(int e) {  // -1022 <= e <= 1023
    return from_bits(static_cast<std::uint64_t>(e + 1023) << 52);
  }

 private:
  std::uint64_t state_;
};

inline std::uint64_t name_seed(const char* name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char* p = name; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
  return h;
}

// Values every one-argument function meets: signed zeros, infinities, NaNs, the ends of the
// normal and subnormal ranges.
inline std::vector<double> common_specials() {
  using L = std::numeric_limits<double>;
  std::vector<double> s = {0.0, L::infinity(), L::min(), L::denorm_min(), L::max(), 1.0, 0.5, 2.0};
  std::vector<double> all;
  for (double x : s) {
    all.push_back(x);
    all.push_back(-x);
  }
  all.push_back(L::quiet_NaN());
  all.push_back(-L::quiet_NaN());
  return all;
}

// The thresholds of each function's regions, each with its two neighbouring doubles.
inline std::vector<double> thresholds(const char* name) {
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  std::vector<double> t;
  if (is("erf_cody") || is("erfc_cody") || is("erfcx_cody"))
    t = {0.46875, -0.46875, 4.0, -4.0, 26.543, -26.543, 6.71e7, -6.71e7, 2.53e307, -26.628, 1.11e-16, -1.11e-16};
  else if (is("NormPdf") || is("NormCdf") || is("norm_cdf"))
    t = {-10.0, -67108864.0, 8.3, -38.5, 38.6, -38.6, -0.6629126073623883, 0.6629126073623883};
  else if (is("inverse_norm_cdf"))
    t = {0.075, 0.925, 1e-10, 1.0 - 1e-10, 0.5, 1.0, 0.0};
  else if (is("PhiTilde"))
    t = {0.6120031809624807, -0.6120031809624807, -3.5, -38.0, 8.0};
  else if (is("InvPhiTilde"))
    t = {-0.00188203927, 0.0, 1.0, 0.5, 1.00188203927};
  else if (is("telmarok_exp"))  // the ends of the common range, overflow, underflow, subnormals
    t = {708.0, -708.0, 709.782712893384, -745.1332191019411, -708.3964185322641, -0x1.74385446d71c3p+9};
  else if (is("telmarok_log"))  // the intervals beside 1, the reduction's offset, the normals' end
    t = {1.0, 1.0 - 0x1p-9, 1.0 + 0x1p-8, 0.6875, 1.375, 0x1p-1022};
  std::vector<double> all;
  for (double x : t) {
    all.push_back(x);
    all.push_back(std::nextafter(x, -std::numeric_limits<double>::infinity()));
    all.push_back(std::nextafter(x, std::numeric_limits<double>::infinity()));
  }
  return all;
}

// One argument drawn from the ranges where the function's regions lie.
inline double realistic_argument(const char* name, SplitMix64& g) {
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  double sign = g.coin() ? -1.0 : 1.0;
  switch (g.below(4)) {
    case 0:  // magnitudes over many binary orders
      if (is("telmarok_log")) return g.magnitude(-1074, 1023);
      if (is("inverse_norm_cdf")) return g.coin() ? g.magnitude(-1074, -1) : 1.0 - g.magnitude(-54, -1);
      if (is("InvPhiTilde")) return g.coin() ? -g.magnitude(-1074, 40) : 1.0 + g.magnitude(-54, 40);
      return sign * g.magnitude(-60, 30);
    case 1:  // the central regions
      if (is("telmarok_log")) return g.uniform(0.5, 2.0);
      if (is("inverse_norm_cdf")) return g.uniform(0.075, 0.925);
      if (is("InvPhiTilde")) return g.uniform(-2.0, 3.0);
      return g.uniform(-1.0, 1.0);
    default:  // the body of the domain
      if (is("telmarok_exp")) return g.uniform(-745.2, 709.8);
      if (is("telmarok_log")) return g.uniform(0.0, 100.0);
      if (is("inverse_norm_cdf")) return g.unit();
      if (is("InvPhiTilde")) return g.coin() ? -g.magnitude(-1074, 3) : g.uniform(-5.0, 6.0);
      if (is("PhiTilde") || is("NormPdf") || is("NormCdf") || is("norm_cdf")) return g.uniform(-40.0, 12.0);
      return g.uniform(-30.0, 30.0);
  }
}

// forward, strike, sigma, T, q for Bachelier: strikes within a dozen standard deviations of
// the forward, both option types, and the degenerate volatilities and times.
inline Args bachelier_arguments(SplitMix64& g) {
  double forward = g.uniform(-50.0, 200.0);
  double sigma = g.magnitude(-10, 6);
  double T = g.magnitude(-8, 4);
  double strike = forward + sigma * std::sqrt(T) * g.uniform(-12.0, 12.0);
  static const double flags[] = {1.0, -1.0, 1.0, -1.0, 0.0, -0.0, -5.0, 3.0};
  double q = flags[g.below(8)];
  switch (g.below(16)) {
    case 0: sigma = 0.0; break;
    case 1: T = 0.0; break;
    case 2: T = -T; break;
    case 3: sigma = -sigma; break;
    case 4: strike = forward; break;
    case 5: sigma = g.magnitude(-1074, -1000); break;  // a subnormal total deviation
    default: break;
  }
  return {forward, strike, sigma, T, q};
}

// price, forward, strike, T, q for Telmarok: time values from vanishing to large, prices at
// and below the intrinsic value, at the money, and the degenerate times.
inline Args implied_volatility_arguments(SplitMix64& g) {
  double forward = g.uniform(-50.0, 200.0);
  double s = g.magnitude(-20, 6);  // total standard deviation
  double strike = forward + s * g.uniform(-40.0, 40.0);
  double T = g.magnitude(-8, 4);
  static const double flags[] = {1.0, -1.0, 1.0, -1.0, 0.0, -0.0, -5.0, 3.0};
  double q = flags[g.below(8)];
  double r = q < 0 ? strike - forward : forward - strike;
  double intrinsic = r > 0 ? r : 0.0;
  double price = intrinsic + s * g.magnitude(-1074, -2);
  switch (g.below(16)) {
    case 0: price = intrinsic; break;
    case 1: price = intrinsic * 0.5 - 1.0; break;
    case 2: strike = forward; break;
    case 3: T = 0.0; break;
    case 4: T = -T; break;
    default: break;
  }
  return {price, forward, strike, T, q};
}

// The arguments for one export: for one argument, specials and thresholds first, then drawn
// ones (a quarter raw bit patterns); for five, drawn tuples of which an eighth carry a raw bit
// pattern and an eighth a special value in one position. `count` in all.
inline std::vector<Args> arguments_for(const NumericalExport& e, std::size_t count) {
  std::vector<Args> out;
  if (e.arity == 0) {
    out.push_back(Args{});
    return out;
  }
  SplitMix64 g(name_seed(e.name));
  if (e.arity == 1) {
    for (double x : common_specials()) out.push_back({x, 0, 0, 0, 0});
    for (double x : thresholds(e.name)) out.push_back({x, 0, 0, 0, 0});
    while (out.size() < count) {
      double x = g.below(4) == 0 ? g.raw() : realistic_argument(e.name, g);
      out.push_back({x, 0, 0, 0, 0});
    }
    return out;
  }
  const bool pricing = std::strcmp(e.name, "Bachelier") == 0;
  const std::vector<double> specials = common_specials();
  while (out.size() < count) {
    Args a = pricing ? bachelier_arguments(g) : implied_volatility_arguments(g);
    int k = g.below(8);
    if (k == 0) {
      a[static_cast<std::size_t>(g.below(5))] = g.raw();
    } else if (k == 1) {
      a[static_cast<std::size_t>(g.below(5))] = specials[static_cast<std::size_t>(g.below(static_cast<int>(specials.size())))];
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace telmarok_test

#endif
