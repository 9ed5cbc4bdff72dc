// erf, erfc and erfcx by W. J. Cody's rational Chebyshev approximations, evaluated as his
// routine CALERF does, with the machine constants for IEEE-754 double precision; written once
// over the number type of lanes.h, for the scalar exports and the array kernels.
//
// Every expression below is evaluated in the order written, in double precision: the library
// is built without contraction into fused multiply-add and without reassociation, and the
// results are defined bit for bit by that order.
#ifndef TELMAROK_NUMERICS_ERF_CODY_H
#define TELMAROK_NUMERICS_ERF_CODY_H

#include "numerics/exp_log.h"
#include "numerics/lanes.h"

namespace telmarok {
namespace cody {
namespace {

// Machine constants of CALERF for IEEE-754 double precision.
constexpr double THRESH = 0x1.e000000000000p-2;  // 0.46875: upper end of region 1
constexpr double XSMALL = 0x1.ffe5ab7e8ad5ep-54;  // 1.11e-16: below it x*x adds nothing to 1
constexpr double XBIG = 0x1.a8b020c49ba5ep+4;     // 26.543: erfc(y) underflows from here on
constexpr double XHUGE = 0x1.ffeeb00000000p+25;   // 6.71e7: erfcx(y) = SQRPI/y to full precision
constexpr double XMAX = 0x1.203a27a37512dp+1021;  // 2.53e307: SQRPI/y underflows from here on
constexpr double XNEG = -0x1.aa0c49ba5e354p+4;    // -26.628: erfcx(x) = 2*exp(x*x) overflows below
constexpr double XINF = 0x1.fdcf158adbb99p+1023;  // 1.79e308: erfcx below XNEG (finite on purpose)
constexpr double SQRPI = 0x1.20dd750429b6dp-1;    // 1/sqrt(pi): erfcx(y) ~ SQRPI/y for large y

// Cody 1969, region 1 (|x| <= 0.46875): erf(x) = x*A(x*x)/B(x*x); A1..A5, then B1..B4.
constexpr double A[5] = {0x1.949fb3ed443e9p+1, 0x1.c774e4d365da3p+6, 0x1.797c38897528bp+8,
                         0x1.912c1535d121ap+11, 0x1.7c7905a31c322p-3};
constexpr double B[4] = {0x1.799ee342fb2dep+4, 0x1.e80c9d57e55b8p+7, 0x1.40a77529cadc8p+10,
                         0x1.63879423b87adp+11};

// Cody 1969, region 2 (0.46875 < |x| <= 4): erfcx(y) = C(y)/D(y); C1..C9, then D1..D8.
constexpr double C[9] = {0x1.20dd508eb103ep-1, 0x1.1c42c35b8bc02p+3, 0x1.087a0d1c420d0p+6,
                         0x1.2aa2986aba462p+8, 0x1.b8f9e262b9fa3p+9, 0x1.ac030c15dc8d7p+10,
                         0x1.0062821236f6bp+11, 0x1.3395b7fd2fc8ep+10, 0x1.71e703c5f5815p-26};
constexpr double D[8] = {0x1.f7d66f486ded5p+3, 0x1.d6c69b0ffcde7p+6, 0x1.0c972e588749ep+9,
                         0x1.9558eeca29d27p+10, 0x1.9b599356d1202p+11, 0x1.10a9e7cb10e86p+12,
                         0x1.adebc3fc90dbdp+11, 0x1.3395b7fd35f61p+10};

// Cody 1969, region 3 (|x| > 4): erfcx(y) = (SQRPI - z*P(z)/Q(z))/y with z = 1/(y*y);
// P1..P6, then Q1..Q5.
constexpr double P[6] = {0x1.38a78b9f065f6p-2, 0x1.70fe40e2425b8p-2, 0x1.0199d980a842fp-3,
                         0x1.078448cd6c5b5p-6, 0x1.595fd0d71e33cp-11, 0x1.0b4fb18b485c7p-6};
constexpr double Q[5] = {0x1.48c54508800dbp+1, 0x1.df79d6855f0adp+0, 0x1.0e4993e122c39p-1,
                         0x1.efc42917d7de7p-5, 0x1.32147a014bad1p-9};

// Region 1 in full: erf(x), 1 - erf(x) or exp(x*x)*(1 - erf(x)). Here erfc is near 1, so
// 1 - erf loses nothing and no sign fix-up is needed; the signed x keeps erf odd and keeps
// the sign of a zero.
template <int SELECTOR, class Real>
Real region1(Real x, Real y) {
  const Real s = select(y > XSMALL, y * y, constant<Real>(0.0));
  Real num = A[4] * s;
  Real den = s;
  for (int i = 0; i < 3; ++i) {
    num = (num + A[i]) * s;
    den = (den + B[i]) * s;
  }
  Real r = x * (num + A[3]) / (den + B[3]);
  if (SELECTOR != 0) r = 1.0 - r;
  if (SELECTOR == 2) r = vexp(s) * r;
  return r;
}

// Region 2: erfcx(y) for 0.46875 < y <= 4.
template <class Real>
Real region2(Real y) {
  Real num = C[8] * y;
  Real den = y;
  for (int i = 0; i < 7; ++i) {
    num = (num + C[i]) * y;
    den = (den + D[i]) * y;
  }
  return (num + C[7]) / (den + D[7]);
}

// Region 3: erfcx(y) for y > 4, from the asymptotic form in z = 1/y^2.
template <class Real>
Real region3(Real y) {
  const Real z = 1.0 / (y * y);
  Real num = P[5] * z;
  Real den = z;
  for (int i = 0; i < 4; ++i) {
    num = (num + P[i]) * z;
    den = (den + Q[i]) * z;
  }
  const Real r = z * (num + P[4]) / (den + Q[4]);
  return (SQRPI - r) / y;
}

// exp(-y*y)*r without the rounding error of y*y: t is y cut down to sixteenths, so t*t is
// exact (at most 18 significant bits), y - t is exact, and y*y = t*t + (y - t)*(y + t), where
// the second part is below 3.4 and carries only a small absolute error. The two exponentials are kept apart:
// exp of their sum would bring back the error that the split removes.
template <class Real>
Real times_exp_minus_square(Real y, Real r) {
  const Real t = vtrunc(16.0 * y) / 16.0;
  const Real d = (y - t) * (y + t);
  return vexp(-t * t) * vexp(-d) * r;
}

// Turns r = erfc(|x|) or erfcx(|x|) of regions 2 and 3 into the selected value at x.
template <int SELECTOR, class Real>
Real fix_up(Real x, Real r) {
  if (SELECTOR == 0) {
    // 1 - r in two half-steps, each exact or rounded once, as CALERF writes it.
    r = (0.5 - r) + 0.5;
    return select(x < 0.0, -r, r);
  }
  if (SELECTOR == 1) return select(x < 0.0, 2.0 - r, r);
  return choose(
      x < 0.0,
      [&] {
        // erfcx(x) = 2*exp(x*x) - erfcx(-x), with exp(x*x) split at sixteenths as above
        // (truncation toward zero, so here t <= 0 and x - t is exact). Below XNEG it would
        // overflow: XINF.
        return choose(x < XNEG, [] { return constant<Real>(XINF); }, [&] {
          const Real t = vtrunc(16.0 * x) / 16.0;
          const Real d = (x - t) * (x + t);
          const Real w = vexp(t * t) * vexp(d);
          return (w + w) - r;
        });
      },
      [&] { return r; });
}

// CALERF with its selector: 0 gives erf(x), 1 erfc(x), 2 exp(x*x)*erfc(x).
template <int SELECTOR, class Real>
Real calerf(Real x) {
  const Real y = vabs(x);
  // Region dispatch. Every test is written so that a NaN fails it and falls through to the
  // summed region 3, which propagates it.
  const auto small = y <= THRESH;  // |x| <= 0.46875, 0.46875 itself included
  const auto beyond = [&] {
    // erfc(y) below the smallest double; for erfcx, SQRPI/y would underflow. And for
    // erfcx only, XHUGE <= y < XMAX: the correction z*P/Q is below rounding, SQRPI/y.
    const auto zero = SELECTOR != 2 ? y >= XBIG : y >= XMAX;
    const auto far = mask_or(zero, y >= XHUGE);
    const Real r = choose(
        far, [&] { return select(zero, constant<Real>(0.0), SQRPI / y); },
        [&] {
          // Region 2, 4 itself included; region 3 summed: 4 < y < XBIG, or erfcx with
          // y < XHUGE; NaN too.
          const Real r23 = blend(y <= 4.0, [&] { return region2(y); }, [&] { return region3(y); });
          return SELECTOR != 2 ? times_exp_minus_square(y, r23) : r23;
        });
    return fix_up<SELECTOR>(x, r);
  };
  // For erfcx, region 1 takes an exponential that the others do not: lanes take it only where
  // one of them is in it.
  if (SELECTOR == 2) return choose(small, [&] { return region1<SELECTOR>(x, y); }, beyond);
  return blend(small, [&] { return region1<SELECTOR>(x, y); }, beyond);
}

}  // namespace
}  // namespace cody
}  // namespace telmarok

#endif
