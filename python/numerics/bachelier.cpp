// The undiscounted Bachelier (normal model) price of a European call or put.
#include <cmath>

#include "numerics/internal.h"

namespace {

// |max(r, 0)|: +0 for r <= 0 (a negative zero included), r itself when r > 0 or NaN.
double intrinsic_value(double forward, double strike, double q) {
  const double r = q < 0.0 ? strike - forward : forward - strike;
  return std::fabs(r < 0.0 ? 0.0 : r);
}

}  // namespace

namespace telmarok {

double bachelier(double forward, double strike, double sigma, double T, double q) {
  const double s = std::fabs(sigma) * std::sqrt(T);  // NaN for T < 0
  // Too small to divide by: the intrinsic value. A NaN s fails the test and stays NaN below.
  if (s < SMALLEST_NORMAL) return intrinsic_value(forward, strike, q);
  const double theta = q < 0.0 ? -1.0 : 1.0;
  const double x = (theta * (forward - strike)) / s;
  // Just above DBL_MIN the quotient can still overflow; s*normalised_bachelier(+inf) would be
  // +inf for any call in the money. The price tends to the intrinsic value there.
  if (std::isinf(x)) return intrinsic_value(forward, strike, q);
  // Deep in the money the right-half identity gives (x + normalised_bachelier(-x))*s, with x
  // already rounded: the product can fall one unit in the last place below forward - strike.
  // A price is never below its intrinsic value, so that rounding gives the intrinsic value.
  // A NaN price fails the comparison and stays NaN.
  const double price = normalised_bachelier(x) * s;
  const double intrinsic = intrinsic_value(forward, strike, q);
  return price < intrinsic ? intrinsic : price;
}

}  // namespace telmarok
