// The library's own exp and log: every operation an IEEE-754 double +, -, *, / or an integer
// or bit operation, in the order written, so that the bits of every result are the same on
// every machine and compiler that keeps to that order (round to nearest, no flush to zero).
//
// Both follow Tang's table-driven scheme (ACM TOMS 15, 1989, and 16, 1990; Muller,
// "Elementary Functions", ch. 6). The common path has no branch: a range test on the bits of
// the argument sends every special argument (NaN, infinities, the overflow and underflow
// ranges, zeros, negatives and subnormals for log) to a separate slow path, and the common
// path itself is reduction by integer and bit operations, a table lookup, a short polynomial
// and a reconstruction that builds the scale 2^k from bits.
#include <cstdint>
#include <cstring>
#include <limits>

#include "numerics/exp_log_tables.h"
#include "numerics/internal.h"

namespace telmarok {
namespace {

using namespace exp_log_tables;

inline std::uint64_t bits_of(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

inline double double_of(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// The high and the low 32 bits of a double's bit pattern, and a double from them: the integer
// work of the reductions is done on words, as a 32-bit target (and a lane of 32-bit integers)
// does it best.
inline std::uint32_t high_word(double d) { return static_cast<std::uint32_t>(bits_of(d) >> 32); }
inline std::uint32_t low_word(double d) { return static_cast<std::uint32_t>(bits_of(d)); }
inline double double_of(std::uint32_t high, std::uint32_t low) {
  return double_of(static_cast<std::uint64_t>(high) << 32 | low);
}
constexpr double INFINITY_ = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------------
// exp(x) = 2^k * 2^(j/256) * exp(r) with n = 256k + j the integer nearest x*256/ln2 and
// r = x - n*ln2/256, |r| <= ln2/512 (2^-9.5).
//
// Reduction: n comes from the rounding of x*256/ln2 + 1.5*2^52, whose low significand bits
// then hold n; n*ln2_hi is exact (ln2_hi has 34 bits, |n| < 2^19) and so is x - n*ln2_hi
// (Sterbenz), so r is rounded once, in the subtraction of n*ln2_lo, and that rounding error dr
// is carried into the polynomial.
//
// Polynomial: exp(r) - 1 = r + q with q = r^2 (1/2 + r/6 + r^2/24 + r^3/120); the first term
// left out, r^6/720, is below 2^-66.7.
//
// Reconstruction: exp(x) = 2^k * (T_hi + (T_lo + T_hi*(r + (dr + q)))) with T_hi + T_lo the
// table's 2^(j/256) to about 107 bits. Everything before the final sum carries an error below
// 2^-61.5 relative to T_hi, so the final sum rounds to within 0.503 ulp and is the correctly
// rounded result for all but a small fraction of arguments. The multiplication by 2^k is exact
// in the common range.
// ---------------------------------------------------------------------------------------------

constexpr double EXP_SHIFT = 0x1.8p52;                   // 1.5*2^52: rounds to an integer
// |x| < 708 (and not NaN): 2^k and the result are normal doubles. The test compares the high
// words of the bits (708's low word is 0).
constexpr std::uint32_t EXP_COMMON_BELOW = 0x40862000;  // high word of 708.0
constexpr double EXP_OVERFLOW = 0x1.62e42fefa39efp+9;    // 709.78...: above it exp(x) rounds to inf
constexpr double EXP_UNDERFLOW = -0x1.74910d52d3052p+9;  // -745.13...: below it exp(x) rounds to 0
constexpr double C3 = 0x1.5555555555555p-3;              // 1/6
constexpr double C4 = 0x1.5555555555555p-5;              // 1/24
constexpr double C5 = 0x1.1111111111111p-7;              // 1/120

// The parts of exp(x) for |x| below the underflow and overflow bounds: the scale's exponent k,
// the table's T_hi and the tail t, with exp(x) = 2^k * (T_hi + t) before the final rounding.
struct ExpParts {
  std::int32_t k;
  double hi;
  double tail;
};

inline ExpParts exp_parts(double x) {
  const double shifted = x * EXP_INV_LN2_N + EXP_SHIFT;
  // n is in the low word of the shifted sum's bits (1.5*2^52 has none there): 32-bit integer
  // arithmetic throughout, which a 32-bit target does in one instruction each.
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_of(shifted)));
  const double nd = shifted - EXP_SHIFT;
  const double r_hi = x - nd * EXP_LN2_N_HI;
  const double c = nd * EXP_LN2_N_LO;
  const double r = r_hi - c;
  const double dr = (r_hi - r) - c;
  const double r2 = r * r;
  const double q = r2 * ((0.5 + r * C3) + r2 * (C4 + r * C5));
  const std::int32_t j = n & 255;
  const double t_hi = EXP_TABLE[2 * j];
  const double t_lo = EXP_TABLE[2 * j + 1];
  const double tail = t_lo + t_hi * (r + (dr + q));
  return {n >> 8, t_hi, tail};  // k = floor(n/256), the shift an arithmetic one
}

// 2^k for a k of the normal range, from its bits.
inline double power_of_two(std::int32_t k) {
  return double_of(static_cast<std::uint64_t>(static_cast<std::uint32_t>(k + 1023)) << 52);
}

// Arguments outside (-708, 708) and NaN.
double exp_special(double x) {
  if (x != x) return x + x;  // NaN, quieted
  if (x > EXP_OVERFLOW) return INFINITY_;
  if (x < EXP_UNDERFLOW) return 0.0;
  const ExpParts p = exp_parts(x);
  if (p.k > 0) {
    // 2^k may overflow where the result does not: scale by 2^(k-1), then double (exactly,
    // or to inf).
    return power_of_two(p.k - 1) * (p.hi + p.tail) * 2.0;
  }
  // Results near and below the smallest normal, 2^-1022. With s = 2^(k+1022) (a normal
  // double for every k here) the result is 2^-1022 * (a + b), a = s*T_hi exactly and b = s*t.
  // If a + b reaches 1 the result is normal and one rounding of a + b gives it. Otherwise it is
  // subnormal, a multiple of 2^-1074, so a + b must be rounded once to a multiple of 2^-52:
  // 1 + (a + b) rounded in [1, 2) is exactly that, computed without a first rounding of a + b
  // by carrying the error of 1 + a (Fast2Sum, |a| <= 1) into b.
  const double s = power_of_two(p.k + 1022);
  const double a = s * p.hi;
  const double b = s * p.tail;
  const double m = a + b;
  constexpr double SMALLEST_NORMAL_ = 0x1.0p-1022;
  if (m >= 1.0) return m * SMALLEST_NORMAL_;
  const double y = 1.0 + a;
  const double y_err = (1.0 - y) + a;
  const double rounded = y + (y_err + b);
  return (rounded - 1.0) * SMALLEST_NORMAL_;
}

// ---------------------------------------------------------------------------------------------
// log(x) = k*ln2 + log(c) + log(1 + r), x = 2^k z, z in [0.6875, 1.375). The top eight bits of
// z's significand pick one of 256 intervals; its c = 1/invc, invc the multiple of 1/256 that
// keeps |z*invc - 1| smallest over the interval (exactly 1 for the two intervals beside 1),
// and r = z*invc - 1.
//
// Reduction: r = z*invc - 1 is computed exactly. z splits into z_hi (its top 22 bits) and
// z_lo = z - z_hi; z_hi*invc and z_lo*invc are exact (invc has 9 bits), z_hi*invc - 1 is exact
// (Sterbenz), and the sum of the two is exact because z*invc - 1 itself is a double: it is a
// multiple of 2^-61 below 1 (2^-60 above) and below 2^-8 (2^-7) in size, as the generator
// checks for every interval.
//
// Sum: hi = k*ln2_hi + log(c)_hi is exact (both multiples of 2^-42, the sum below 2^10), and r
// is added to it with its rounding error kept: Fast2Sum, since hi is 0 or at least |r| in size
// (checked by the generator for every interval; for k != 0, |hi| > 0.32). The small parts
// k*ln2_lo + log(c)_lo, that error, and log(1 + r) - r are then summed and added once, so that
// the result is rounded once, to within about 0.503 ulp (the most beside 1, where the result is
// about r).
//
// Polynomial: log(1 + r) - r = -r^2/2 + r^3/3 - ... - r^8/8 (Taylor); the first term left
// out, r^9/9, is below 2^-72 (|r| < 2^-7.9), and beside 1, where |r| < 2^-8 and the result is
// about r, below 2^-67 relative to the result.
// ---------------------------------------------------------------------------------------------

// High words of 0.6875, of the smallest normal and of infinity (their low words are 0).
constexpr std::uint32_t LOG_OFFSET_HIGH = 0x3fe60000;
constexpr std::uint32_t LOG_SMALLEST_NORMAL_HIGH = 0x00100000;
constexpr std::uint32_t LOG_INFINITY_HIGH = 0x7ff00000;
constexpr double A3 = 0x1.5555555555555p-2;   // 1/3
constexpr double A5 = 0x1.999999999999ap-3;   // 1/5
constexpr double A6 = -0x1.5555555555555p-3;  // -1/6
constexpr double A7 = 0x1.2492492492492p-3;   // 1/7

// log of the positive normal double x, times 2^-extra.
inline double log_normal(double x, double extra) {
  const std::uint32_t hx = high_word(x);
  const std::uint32_t tmp = hx - LOG_OFFSET_HIGH;  // x - 0.6875's bits, high word (its low word is 0)
  const std::uint32_t i = (tmp >> 12) & 255;
  // The exponent k, the arithmetic shift of tmp.
  const auto k = static_cast<std::int32_t>(tmp) >> 20;
  const std::uint32_t hz = hx - (tmp & 0xfff00000);
  const double z = double_of(hz, low_word(x));
  const double z_hi = double_of(hz, 0);
  const double z_lo = z - z_hi;
  const double invc = LOG_TABLE[3 * i];
  const double r = (z_hi * invc - 1.0) + z_lo * invc;

  const double kd = static_cast<double>(k) - extra;
  const double hi = kd * LOG_LN2_HI + LOG_TABLE[3 * i + 1];
  const double lo = kd * LOG_LN2_LO + LOG_TABLE[3 * i + 2];
  const double s = hi + r;
  const double ds = (hi - s) + r;

  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double p = r2 * (((-0.5 + r * A3) + r2 * (-0.25 + r * A5)) + r4 * ((A6 + r * A7) + r2 * -0.125));
  return s + ((lo + ds) + p);
}

// Zeros, negatives, subnormals, infinities and NaN.
double log_special(double x) {
  if (x != x) return x + x;  // NaN, quieted
  // As C99's Annex F has it: the pole by a division by zero, the domain error by 0/0 (or
  // inf - inf), so that the flags are raised as the platform's log raises them.
  if (x == 0.0) return -1.0 / (x * x);   // -inf
  if (x < 0.0) return (x - x) / (x - x);  // NaN
  if (x == INFINITY_) return x;
  // A subnormal: scaled by 2^52 into the normals, exactly.
  return log_normal(x * 0x1.0p52, 52.0);
}

}  // namespace

double exp(double x) {
  if ((high_word(x) & 0x7fffffff) >= EXP_COMMON_BELOW) return exp_special(x);
  const ExpParts p = exp_parts(x);
  return power_of_two(p.k) * (p.hi + p.tail);
}

double log(double x) {
  if (high_word(x) - LOG_SMALLEST_NORMAL_HIGH >= LOG_INFINITY_HIGH - LOG_SMALLEST_NORMAL_HIGH) return log_special(x);
  return log_normal(x, 0.0);
}

}  // namespace telmarok
