// The undiscounted Bachelier (normal model) price of a European call or put, written once over
// the number type of lanes.h.
#ifndef TELMAROK_NUMERICS_BACHELIER_H
#define TELMAROK_NUMERICS_BACHELIER_H

#include "numerics/internal.h"
#include "numerics/lanes.h"
#include "numerics/normalised_bachelier.h"

namespace telmarok {
namespace option {
namespace {

// |max(r, 0)|: +0 for r <= 0 (a negative zero included), r itself when r > 0 or NaN.
template <class Real>
Real intrinsic_value(Real forward, Real strike, Real q) {
  const Real r = select(q < 0.0, strike - forward, forward - strike);
  return vabs(select(r < 0.0, constant<Real>(0.0), r));
}

template <class Real>
Real bachelier(Real forward, Real strike, Real sigma, Real T, Real q) {
  const Real s = vabs(sigma) * vsqrt(T);  // NaN for T < 0
  const Real intrinsic = intrinsic_value(forward, strike, q);
  const Real theta = select(q < 0.0, constant<Real>(-1.0), constant<Real>(1.0));
  const Real x = (theta * (forward - strike)) / s;
  // Too small to divide by: the intrinsic value. A NaN s fails the test and stays NaN below.
  // Just above DBL_MIN the quotient can still overflow; s*normalised_bachelier(+inf) would be
  // +inf for any call in the money. The price tends to the intrinsic value there.
  return choose(
      mask_or(s < SMALLEST_NORMAL, vabs(x) == __builtin_inf()), [&] { return intrinsic; },
      [&] {
        // Deep in the money the right-half identity gives (x + normalised_bachelier(-x))*s,
        // with x already rounded: the product can fall one unit in the last place below
        // forward - strike. A price is never below its intrinsic value, so that rounding
        // gives the intrinsic value. A NaN price fails the comparison and stays NaN.
        const Real price = normalised::normalised_bachelier(x) * s;
        return select(price < intrinsic, intrinsic, price);
      });
}

}  // namespace
}  // namespace option
}  // namespace telmarok

#endif
