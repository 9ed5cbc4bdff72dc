// The implied Bachelier (normal) volatility, in closed form through InvPhiTilde.
//
// The time value of a call or a put is s*normalised_bachelier(-a/s) = -a*PhiTilde(-a/s) with
// a = |forward - strike| and s = sigma*sqrt(T), so x = -a/s solves PhiTilde(x) = v for
// v = -(time value)/a, and sigma = a/(|x|*sqrt(T)).
#include <cmath>

#include "numerics/internal.h"

namespace {

constexpr double SQRT_2PI = 2.5066282746310007;  // at the money price = s/sqrt(2*pi)
constexpr double BELOW_INTRINSIC = -1.7976931348623157e308;  // -DBL_MAX, the signal value

}  // namespace

namespace telmarok {

double implied_normal_volatility(double price, double forward, double strike, double T, double q) {
  // At the money the price is s*K0 and nothing is compared; a NaN forward or strike goes on.
  if (forward == strike) return (price * SQRT_2PI) / std::sqrt(T);

  const double r = q < 0.0 ? strike - forward : forward - strike;
  const double a = std::fabs(forward - strike);
  const double intrinsic = std::fabs(r < 0.0 ? 0.0 : r);  // |max(r, 0)|, NaN kept
  // Both settled before T is looked at.
  if (price == intrinsic) return 0.0;
  if (price < intrinsic) return BELOW_INTRINSIC;

  const double v = (intrinsic - price) / a;  // -(time value)/a
  const double x = inverse_phi_tilde(v);
  return a / std::fabs(x * std::sqrt(T));
}

}  // namespace telmarok
