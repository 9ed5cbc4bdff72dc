// The lockstep evaluation of Bachelier and Telmarok, included by one unit per instruction set
// with TELMAROK_LANES set to the number of doubles in its vectors.
//
// Each lane goes through the operations of the scalar functions in their order, on GCC's
// vector types: IEEE-754 addition, subtraction, multiplication, division and square root of
// each lane round as the scalar instructions do, so every lane has the scalar bits. The
// branches of the scalar code become selections between both sides, each computed for every
// lane; exp and log are the library's own scalar functions, called once per lane that needs them.
// A lane that the scalar code would send down a rare path (at the money, at or below the
// intrinsic value, a total standard deviation below DBL_MIN, an infinite or NaN quotient) is
// marked and given to the scalar export afterwards.
//
// Everything here has internal linkage: each unit, compiled for its own instruction set, keeps
// its own copy, and the linker can never hand the SSE2 loop an AVX2 body.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/coefficients.h"
#include "numerics/internal.h"
#include "numerics/telmarok.h"

#ifndef TELMAROK_LANES
#error "define TELMAROK_LANES before including this header"
#endif
#ifdef __FMA__
#error "the lockstep units are compiled without FMA: a fused multiply-add would change the bits"
#endif

namespace {

using namespace telmarok::bachelier_regions;
using namespace telmarok::starting_forms;
using telmarok::K0;
using telmarok::SMALLEST_NORMAL;

constexpr int LANES = TELMAROK_LANES;
typedef double V __attribute__((vector_size(8 * LANES)));
typedef std::int64_t M __attribute__((vector_size(8 * LANES)));  // all ones or all zeros per lane

constexpr double INF = __builtin_inf();

inline V splat(double c) {
  V v;
  for (int i = 0; i < LANES; ++i) v[i] = c;
  return v;
}

inline V vabs(V x) { return (V)((M)x & INT64_MAX); }

#if TELMAROK_LANES == 4
inline V vsqrt(V x) { return (V)_mm256_sqrt_pd((__m256d)x); }
inline bool any(M m) { return _mm256_movemask_pd((__m256d)m) != 0; }
#elif TELMAROK_LANES == 2
inline V vsqrt(V x) { return (V)_mm_sqrt_pd((__m128d)x); }
inline bool any(M m) { return _mm_movemask_pd((__m128d)m) != 0; }
#else
#error "TELMAROK_LANES is 2 or 4"
#endif

// ((c[0]*z + c[1])*z + ...)*z + c[K-1], as the scalar horner.
template <int K>
inline V horner(const double (&c)[K], V z) {
  V p = splat(c[0]);
  for (int k = 1; k < K; ++k) p = p * z + c[k];
  return p;
}

// x*Phi(x) + phi(x) in every lane, both sides of each region test computed. e holds, in each
// lane outside the central region, exp((x*x)*-0.5): the exp of the region left of it, whose
// argument (-x)*(-x)*-0.5 for x right of it has the same bits.
inline V normalised_bachelier(V x, V e) {
  const M central = vabs(x) <= CENTRAL_BOUND;
  const M right = x > CENTRAL_BOUND;

  const V g = (x * x - CENTRAL_SHIFT) * CENTRAL_SCALE;
  const V n = (CENTRAL_N[0] * g + CENTRAL_N[1]) * g + CENTRAL_N[2];
  const V d = (((CENTRAL_D[1] - CENTRAL_D[0] * g) * g + CENTRAL_D[2]) * g + CENTRAL_D[3]) * g + 1.0;
  const V middle = ((n / d) * x + 0.5) * x + K0;

  // The right half through x*Phi(x) + phi(x) = (-x)*Phi(-x) + phi(-x) + x, as the scalar
  // recursion: y is the argument on the left.
  const V y = right ? -x : x;
  const V region3 = (horner(REGION3_P, y) / horner(REGION3_Q, y)) * e;
  const V w = 1.0 / (y * y);
  const V t = (e * K0) * w;
  const V tail = (1.0 - (horner(TAIL_U, w) / horner(TAIL_Y, w)) * w) * t;
  V left = y >= TAIL_BOUND ? region3 : tail;
  left = right ? left + x : left;
  return central ? middle : left;
}

// Bachelier(forward, strike, sigma, T, q); lanes for the scalar export are set in fallback.
inline V bachelier_lanes(V forward, V strike, V sigma, V T, V q, M& fallback) {
  const V s = vabs(sigma) * vsqrt(T);
  const M put = q < 0.0;
  const V theta = put ? splat(-1.0) : splat(1.0);
  V x = (theta * (forward - strike)) / s;
  // s below DBL_MIN or NaN; x infinite or NaN.
  fallback = ~(s >= SMALLEST_NORMAL) | ~(vabs(x) < INF);
  x = fallback ? splat(0.0) : x;

  const M central = vabs(x) <= CENTRAL_BOUND;
  const V argument = (x * x) * -0.5;
  V e = splat(0.0);
  for (int i = 0; i < LANES; ++i)
    if (!central[i]) e[i] = telmarok::exp(argument[i]);
  const V price = normalised_bachelier(x, e) * s;

  const V r = put ? strike - forward : forward - strike;
  const V intrinsic = vabs(r < 0.0 ? splat(0.0) : r);
  return price < intrinsic ? intrinsic : price;
}

// Telmarok(price, forward, strike, T, q), with InvPhiTilde inline; lanes for the scalar
// export are set in fallback.
inline V implied_volatility_lanes(V price, V forward, V strike, V T, V q, M& fallback) {
  const V difference = forward - strike;
  const V r = q < 0.0 ? strike - forward : difference;
  const V a = vabs(difference);
  const V intrinsic = vabs(r < 0.0 ? splat(0.0) : r);
  V v = (intrinsic - price) / a;
  // At the money, at or below the intrinsic value, NaN, and a v that InvPhiTilde does not
  // take to its starting value and step: v = -0 (a time value too small for a), v = -inf.
  fallback = (forward == strike) | ~(price > intrinsic) | ~(v < 0.0) | (v == -INF);
  v = fallback ? splat(-1.0) : v;

  // The starting value: form A below FORM_B_FROM, form B from it on.
  const M form_a = v < FORM_B_FROM;
  const V ra = 1.0 / (v - 0.5);
  const V ta = ra * ra;
  const V na = FORM_A_NUM[0] - (FORM_A_NUM[1] - (FORM_A_NUM[2] - ta * FORM_A_NUM[3]) * ta) * ta;
  const V da = 1.0 - (FORM_A_DEN[0] - (FORM_A_DEN[1] - ta * FORM_A_DEN[2]) * ta) * ta;
  const V xa = ((na / da) * ta + K0) * ra;
  V logarithm = splat(-1.0);
  for (int i = 0; i < LANES; ++i)
    if (!form_a[i]) logarithm[i] = telmarok::log(-v[i]);
  const V u = vsqrt(-logarithm);
  const V nb = FORM_B_NUM[0] - (FORM_B_NUM[1] - (u * FORM_B_NUM[3] + FORM_B_NUM[2]) * u) * u;
  const V db = 1.0 - ((u * FORM_B_DEN[2] + FORM_B_DEN[1]) * u + FORM_B_DEN[0]) * u;
  const V x = form_a ? xa : nb / db;

  // The density's exp, (x*-0.5)*x, and that of normalised_bachelier, (x*x)*-0.5: the same
  // argument unless a product underflows or overflows, so exp is called once per lane and
  // twice only where the two arguments differ in their bits.
  const V density_argument = (x * -0.5) * x;
  const V bachelier_argument = (x * x) * -0.5;
  const M central = vabs(x) <= CENTRAL_BOUND;
  const M same = (M)density_argument == (M)bachelier_argument;
  V density_exp, bachelier_exp;
  for (int i = 0; i < LANES; ++i) {
    density_exp[i] = telmarok::exp(density_argument[i]);
    bachelier_exp[i] =
        same[i] || central[i] ? density_exp[i] : telmarok::exp(bachelier_argument[i]);
  }

  // The third-order Householder step of InvPhiTilde.
  const V b = normalised_bachelier(x, bachelier_exp);
  const V p = density_exp * K0;
  const V residual = (b / x - v) / p;
  const V x2 = x * x;
  const V h = residual * x;
  const V numerator = ((residual * 3.0) * x2) * (2.0 - (x2 + 2.0) * h);
  const V denominator = ((((x2 + 3.0) * h - 6.0) * x + residual * 6.0) * x - 12.0) * h + 6.0;
  const V correction = numerator / denominator;
  // v is finite in every lane that is not a fallback.
  const V root = correction != correction ? x : correction + x;
  return a / vabs(root * vsqrt(T));
}

inline double load(const char* p) {
  double x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline void store(char* p, double x) { std::memcpy(p, &x, sizeof x); }

inline V load_lanes(const char* p, std::intptr_t step) {
  V v;
  if (step == sizeof(double)) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < LANES; ++i) v[i] = load(p + i * step);
  }
  return v;
}

using Kernel = V (*)(V, V, V, V, V, M&);
using Scalar = double (*)(double, double, double, double, double);

// The numpy loop: whole groups of LANES elements in lockstep, the rest and the marked lanes
// through the scalar export.
template <Kernel KERNEL, Scalar SCALAR>
void loop(char** args, const std::intptr_t* dimensions, const std::intptr_t* steps) {
  const std::intptr_t n = dimensions[0];
  const char* in[5] = {args[0], args[1], args[2], args[3], args[4]};
  char* out = args[5];
  std::intptr_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    M fallback;
    V result = KERNEL(load_lanes(in[0], steps[0]), load_lanes(in[1], steps[1]),
                      load_lanes(in[2], steps[2]), load_lanes(in[3], steps[3]),
                      load_lanes(in[4], steps[4]), fallback);
    // Before anything is stored: out may be one of the inputs (out=price).
    if (any(fallback)) {
      for (int l = 0; l < LANES; ++l) {
        if (fallback[l])
          result[l] = SCALAR(load(in[0] + l * steps[0]), load(in[1] + l * steps[1]),
                             load(in[2] + l * steps[2]), load(in[3] + l * steps[3]),
                             load(in[4] + l * steps[4]));
      }
    }
    if (steps[5] == sizeof(double)) {
      std::memcpy(out, &result, sizeof result);
    } else {
      for (int l = 0; l < LANES; ++l) store(out + l * steps[5], result[l]);
    }
    for (int k = 0; k < 5; ++k) in[k] += LANES * steps[k];
    out += LANES * steps[5];
  }
  for (; i < n; ++i) {
    store(out, SCALAR(load(in[0]), load(in[1]), load(in[2]), load(in[3]), load(in[4])));
    for (int k = 0; k < 5; ++k) in[k] += steps[k];
    out += steps[5];
  }
}

}  // namespace
