// The normal volatility of a (shifted) Black-76 quote: the Black price of the out-of-the-money
// option, inverted with the implied normal volatility.
//
// The Black price of the out-of-the-money option is A*Phi(d1) - B*Phi(d2), with (A, B) =
// (F + shift, K + shift) for a call (K >= F) and (K + shift, F + shift) for a put, x = |ln(A/B)|,
// nu = sigma*sqrt(T), d1 = -x/nu + nu/2 and d2 = d1 - nu. For small nu the two terms nearly
// cancel. In normalised form, b = price/sqrt(AB), the price has an integral with a positive
// integrand,
//   b = integral over u from 0 to nu of phi(x/u) exp(-u^2/8) du
//     = nu * sum over k of (-nu^2/8)^k/k! * G_k,  G_k = integral over v from 0 to 1 of v^(2k) phi(h/v) dv,
// with h = x/nu. G_0 = nb(-h), the normalised Bachelier price, and by parts
//   (2k + 1)*G_k = phi(h) - h^2*G_(k-1).
// The series is summed where nu and x are small, and nothing there cancels beyond the factors
// of the recurrence; elsewhere the two terms are far enough apart that A*Phi(d1) - B*Phi(d2),
// each Phi through erfc, loses little.
#include <cmath>
#include <limits>

#include "numerics/internal.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double LARGEST = 0x1.fffffffffffffp+1023;  // DBL_MAX
constexpr double SERIES_NU = 1.5;  // the series up to this total volatility
constexpr double SERIES_X = 3.0;   // and this |log-moneyness|
constexpr int SERIES_TERMS = 40;   // more than the series needs at SERIES_NU

// log(1 + y) for y > -1 through one logarithm: the factor y/(u - 1) takes out the rounding of
// u = 1 + y to first order (Goldberg, "What every computer scientist should know about
// floating-point arithmetic", 1991).
double log_one_plus(double y) {
  const double u = 1.0 + y;
  if (u == 1.0) return y;
  if (u > LARGEST) return telmarok::log(y);
  return telmarok::log(u) * (y / (u - 1.0));
}

// The undiscounted Black price of the out-of-the-money option on positive, finite a_plus =
// F + shift and k_plus = K + shift, with r = F - K and total volatility nu.
double out_of_the_money_price(double a_plus, double k_plus, double r, double nu) {
  if (!(nu >= telmarok::SMALLEST_NORMAL)) return nu * 0.0;  // no time value; NaN stays NaN
  const double x = std::fabs(log_one_plus(r / k_plus));
  if (nu <= SERIES_NU && x <= SERIES_X) {
    const double h = x / nu;
    const double phi = telmarok::normal_density(h);
    const double hh = h * h;
    const double w = (nu * nu) * -0.125;
    double g = telmarok::normalised_bachelier(-h);
    double c = 1.0;
    double sum = g;
    for (int k = 1; k <= SERIES_TERMS; ++k) {
      g = (phi - hh * g) / (2 * k + 1);
      c = c * w / k;
      const double term = c * g;
      sum = sum + term;
      if (std::fabs(term) <= std::fabs(sum) * 0x1p-54) break;
    }
    return std::sqrt(a_plus * k_plus) * (nu * sum);
  }
  const double a = r > 0.0 ? k_plus : a_plus;  // the put's when the strike is below the forward
  const double b = r > 0.0 ? a_plus : k_plus;
  const double d1 = (-x) / nu + nu * 0.5;
  const double d2 = (-x) / nu - nu * 0.5;
  return a * telmarok::normal_cdf(d1) - b * telmarok::normal_cdf(d2);
}

}  // namespace

namespace telmarok {

double normal_vol_from_black(double forward, double strike, double black_vol, double T, double shift) {
  const double a_plus = forward + shift;
  const double k_plus = strike + shift;
  if (!(a_plus > 0.0 && a_plus <= LARGEST && k_plus > 0.0 && k_plus <= LARGEST)) return NOT_A_NUMBER;
  const double r = forward - strike;
  const double nu = std::fabs(black_vol) * std::sqrt(T);
  const double q = r > 0.0 ? -1.0 : 1.0;  // the out-of-the-money option
  return implied_normal_volatility(out_of_the_money_price(a_plus, k_plus, r, nu), forward, strike, T, q);
}

}  // namespace telmarok
