// The scalar instantiation of the sensitivities of the Bachelier price (greeks.h), the present
// value and its inverse, and the sensitivities of the implied volatility. Each single function
// computes what BachelierGreeks computes for it, so the two give the same bits.
#include "numerics/greeks.h"

#include <cmath>
#include <limits>

#include "numerics/internal.h"

namespace {

using telmarok::sensitivity::Point;
using telmarok::sensitivity::point;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double LARGEST = 0x1.fffffffffffffp+1023;  // DBL_MAX
constexpr double BELOW_INTRINSIC = -LARGEST;  // the implied volatility's signal value

bool valid_discount(double discount) { return discount > 0.0 && discount <= LARGEST; }

}  // namespace

namespace telmarok {

double bachelier_delta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_delta(forward, strike, sigma, T, q);
}
double bachelier_dual_delta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_dual_delta(forward, strike, sigma, T, q);
}
double bachelier_gamma(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_gamma(forward, strike, sigma, T, q);
}
double bachelier_vega(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_vega(forward, strike, sigma, T, q);
}
double bachelier_theta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_theta(forward, strike, sigma, T, q);
}
double bachelier_vanna(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_vanna(forward, strike, sigma, T, q);
}
double bachelier_volga(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_volga(forward, strike, sigma, T, q);
}
double bachelier_digital(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_digital(forward, strike, sigma, T, q);
}

void bachelier_greeks(double forward, double strike, double sigma, double T, double q, double out[9]) {
  const Point<double> p = point(forward, strike, sigma, T, q);
  const double cdf = sensitivity::digital(p);
  const double dv = sensitivity::delta(p, cdf);
  out[0] = bachelier(forward, strike, sigma, T, q);
  out[1] = dv;
  out[2] = -dv;
  out[3] = sensitivity::gamma(p);
  out[4] = sensitivity::vega(p);
  out[5] = sensitivity::theta(p);
  out[6] = sensitivity::vanna(p);
  out[7] = sensitivity::volga(p);
  out[8] = cdf;
}

double bachelier_pv(double forward, double strike, double sigma, double T, double q, double discount) {
  if (!valid_discount(discount)) return NOT_A_NUMBER;
  return discount * bachelier(forward, strike, sigma, T, q);
}

double implied_normal_volatility_pv(double pv, double forward, double strike, double T, double q,
                                    double discount) {
  if (!valid_discount(discount)) return NOT_A_NUMBER;
  return implied_normal_volatility(pv / discount, forward, strike, T, q);
}

void implied_volatility_derivatives(double price, double forward, double strike, double T, double q,
                                    double out[5]) {
  const double sigma = implied_normal_volatility(price, forward, strike, T, q);
  out[0] = sigma;
  if (sigma == BELOW_INTRINSIC) {
    out[1] = out[2] = out[3] = out[4] = NOT_A_NUMBER;
    return;
  }
  // The implicit function theorem on Bachelier(F, K, sigma, T, q) = price at the recovered
  // sigma. Vega is that of |sigma|: at the money the inverse is price*sqrt(2 pi)/sqrt(T) for a
  // price of either sign, whose slope is 1/(sqrt(T) phi(0)).
  const Point<double> p = point(forward, strike, std::fabs(sigma), T, q);
  const double v = sensitivity::vega(p);
  const double dv = sensitivity::delta(p, sensitivity::digital(p));
  out[1] = 1.0 / v;  // +inf where vega is 0: the price carries no time value
  out[2] = v == 0.0 ? NOT_A_NUMBER : -dv / v;
  out[3] = v == 0.0 ? NOT_A_NUMBER : dv / v;
  out[4] = -sigma / (2.0 * T);
}

}  // namespace telmarok
