// The sensitivities of the undiscounted Bachelier price, the present value and its inverse, and
// the sensitivities of the implied volatility.
//
// With theta = +1 for a call (q >= 0) and -1 for a put, r = forward - strike, s = |sigma|*sqrt(T)
// and d = r/s, the price is V = s*nb(theta*d) (nb(x) = x*Phi(x) + phi(x)), and
//   dV/dF = theta*Phi(theta*d),        dV/dK = -dV/dF,           d2V/dF2 = phi(d)/s,
//   dV/dsigma = sgn(sigma)*sqrt(T)*phi(d),                       -dV/dT = -|sigma|*phi(d)/(2 sqrt(T)),
//   d2V/dF dsigma = -phi(d)*d/sigma,   d2V/dsigma2 = phi(d)*d*r/sigma^2,
//   P(in the money) = Phi(theta*d).
// Bachelier prices -sigma as sigma, which is where the signs of sigma above come from.
//
// Where s is below DBL_MIN, or d overflows, the price is the intrinsic value, and each function
// gives its one-sided limit as s goes to 0 from above: with d taken as +inf, -inf or 0 by the
// sign of r, Phi and phi give delta, digital, vega and the zeros away from the money, and at the
// money gamma is +inf and theta -|sigma|*phi(0)/(2 sqrt(T)) (-inf at T = 0, 0 at sigma = 0,
// where the price does not depend on T).
//
// Every expression is plain arithmetic and selections on doubles, evaluated in the order
// written; each single function computes what BachelierGreeks computes for it, so the two give
// the same bits.
#include <cmath>
#include <limits>

#include "numerics/internal.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double LARGEST = 0x1.fffffffffffffp+1023;  // DBL_MAX
constexpr double BELOW_INTRINSIC = -LARGEST;  // the implied volatility's signal value
constexpr double INV_SQRT_2 = 0x1.6a09e667f3bcdp-1;      // 1/sqrt(2)
constexpr double SQRT_PI_OVER_2 = 0x1.40d931ff62705p+0;  // sqrt(pi/2)
constexpr double ERF_CENTRAL = 0.66291260736238833;      // 0.46875*sqrt(2): erf's central region

// What every sensitivity starts from.
struct Point {
  double theta;   // +1 for a call, -1 for a put
  double sigma;   // as given
  double r;       // forward - strike
  double root_t;  // sqrt(T), NaN for T < 0
  double d;       // r/s; in the limit +inf, -inf, 0 (at the money) or NaN by r
  bool limit;     // s below DBL_MIN or d infinite: the limit s -> 0+
  double s;       // |sigma|*sqrt(T)
};

Point point(double forward, double strike, double sigma, double T, double q) {
  Point p;
  p.theta = q < 0.0 ? -1.0 : 1.0;
  p.sigma = sigma;
  p.r = forward - strike;
  p.root_t = std::sqrt(T);
  p.s = std::fabs(sigma) * p.root_t;
  p.d = p.r / p.s;
  // A NaN s fails the comparison and stays NaN below, as in the price.
  p.limit = p.s < telmarok::SMALLEST_NORMAL || std::fabs(p.d) == INF;
  if (p.limit) p.d = p.r > 0.0 ? INF : (p.r < 0.0 ? -INF : p.r);
  return p;
}

// Phi(x) from the density phi at the same x, with no exponential of its own: near the money
// 1/2 + erf(x/sqrt 2)/2, in the tails sqrt(pi/2)*erfcx(|x|/sqrt 2)*phi(x), since
// erfc(y) = erfcx(y)*exp(-y*y) and exp(-x*x/2) = sqrt(2 pi)*phi(x) (1 minus that for x > 0).
// phi's rounding of x*x makes a relative error of up to x*x/2 units of 2^-53, the conditioning
// of Phi at a rounded x. A NaN takes the tail road and stays NaN; Phi(-inf) = 0, Phi(inf) = 1.
double cdf_from_density(double x, double phi) {
  if (std::fabs(x) <= ERF_CENTRAL) return 0.5 + 0.5 * telmarok::cody_erf(x * INV_SQRT_2);
  const double tail = (SQRT_PI_OVER_2 * telmarok::cody_erfcx(std::fabs(x) * INV_SQRT_2)) * phi;
  return x < 0.0 ? tail : 1.0 - tail;
}

double digital(const Point& p, double phi) { return cdf_from_density(p.theta * p.d, phi); }

double delta(const Point& p, double digital_value) { return p.theta * digital_value; }

double gamma(const Point& p, double phi) {
  if (p.limit) return p.d == 0.0 ? INF : phi;  // phi is 0 or NaN away from the money
  return phi / p.s;
}

double vega(const Point& p, double phi) {
  const double v = p.root_t * phi;
  return p.sigma < 0.0 ? -v : v;
}

double theta(const Point& p, double phi) {
  if (p.limit && p.d == 0.0 && p.sigma == 0.0) return -0.0;
  if (p.limit && p.d != 0.0) return -phi;  // -0, or NaN
  return -(std::fabs(p.sigma) * phi) / (2.0 * p.root_t);
}

double vanna(const Point& p, double phi) {
  if (p.limit) return phi * 0.0;  // 0, or NaN
  return -(phi * p.d) / p.sigma;
}

double volga(const Point& p, double phi) {
  if (p.limit) return phi * 0.0;
  // phi*d never exceeds 0.25, so the product with r cannot overflow where the result does not.
  return (((phi * p.d) * p.r) / p.sigma) / p.sigma;
}

bool valid_discount(double discount) { return discount > 0.0 && discount <= LARGEST; }

}  // namespace

namespace telmarok {

double bachelier_delta(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return delta(p, digital(p, normal_density(p.d)));
}

double bachelier_dual_delta(double forward, double strike, double sigma, double T, double q) {
  return -bachelier_delta(forward, strike, sigma, T, q);
}

double bachelier_gamma(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return gamma(p, normal_density(p.d));
}

double bachelier_vega(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return vega(p, normal_density(p.d));
}

double bachelier_theta(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return theta(p, normal_density(p.d));
}

double bachelier_vanna(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return vanna(p, normal_density(p.d));
}

double bachelier_volga(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return volga(p, normal_density(p.d));
}

double bachelier_digital(double forward, double strike, double sigma, double T, double q) {
  const Point p = point(forward, strike, sigma, T, q);
  return digital(p, normal_density(p.d));
}

void bachelier_greeks(double forward, double strike, double sigma, double T, double q, double out[9]) {
  const Point p = point(forward, strike, sigma, T, q);
  const double phi = normal_density(p.d);
  const double cdf = digital(p, phi);
  const double dv = delta(p, cdf);
  out[0] = bachelier(forward, strike, sigma, T, q);
  out[1] = dv;
  out[2] = -dv;
  out[3] = gamma(p, phi);
  out[4] = vega(p, phi);
  out[5] = theta(p, phi);
  out[6] = vanna(p, phi);
  out[7] = volga(p, phi);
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
  const Point p = point(forward, strike, std::fabs(sigma), T, q);
  const double phi = normal_density(p.d);
  const double v = vega(p, phi);
  const double dv = delta(p, digital(p, phi));
  out[1] = 1.0 / v;  // +inf where vega is 0: the price carries no time value
  out[2] = v == 0.0 ? NOT_A_NUMBER : -dv / v;
  out[3] = v == 0.0 ? NOT_A_NUMBER : dv / v;
  out[4] = -sigma / (2.0 * T);
}

}  // namespace telmarok
