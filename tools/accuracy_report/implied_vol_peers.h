// The iterative implied normal volatility solvers that a user would write without Telmarok, as
// contenders for the accuracy report. They are the algorithms of bench/stdlib_contenders.cpp
// and bench/boost_contenders.cpp (same start, bracket, safeguard and stopping rule), written
// here so that they also tell whether they met their tolerance and let exceptions through,
// which the report counts.
#ifndef TELMAROK_TOOLS_IMPLIED_VOL_PEERS_H
#define TELMAROK_TOOLS_IMPLIED_VOL_PEERS_H

#include <boost/math/tools/roots.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace telmarok_peers {

constexpr double sqrt2 = 1.4142135623730951;
constexpr double inv_sqrt2pi = 0.3989422804014327;
constexpr double sqrt2pi = 2.5066282746310007;

struct SolverResult {
  double sigma;
  bool converged;
};

// The textbook price s * (x Phi(x) + phi(x)), with Phi from std::erfc.
inline double textbook_bachelier(double forward, double strike, double sigma, double T, double q) {
  const double s = std::fabs(sigma) * std::sqrt(T);
  const double x = (q < 0 ? strike - forward : forward - strike) / s;
  return s * (x * (0.5 * std::erfc(-x / sqrt2)) + std::exp(-0.5 * x * x) * inv_sqrt2pi);
}

// Time value of an option a = |F - K| away from the money at total standard deviation s, and
// its derivative in s (the density at a / s).
inline std::pair<double, double> time_value_and_vega(double a, double s) {
  const double x = -a / s;
  const double density = std::exp(-0.5 * x * x) * inv_sqrt2pi;
  const double cdf = 0.5 * std::erfc(-x / sqrt2);
  return {s * (x * cdf + density), density};
}

// The time value is convex and increasing in s, from 0 to s / sqrt(2 pi) - a / 2 and above:
// the at-the-money approximation target * sqrt(2 pi) lies below the root and
// sqrt(2 pi) * (target + a / 2) above it.
struct Bracket {
  double target, a, sqrt_T, lo, hi;
};

// Settles the cases without a root (price at or below the intrinsic value, at the money) the
// way the solvers' callers would; returns false when a root is to be searched in b.
inline bool settle(double price, double forward, double strike, double T, double q, double& sigma, Bracket& b) {
  const double r = q < 0 ? strike - forward : forward - strike;
  const double intrinsic = r > 0 ? r : 0.0;
  if (!(price > intrinsic)) {
    sigma = price == intrinsic ? 0.0 : -1.7976931348623157e308;
    return true;
  }
  b.target = price - intrinsic;
  b.a = std::fabs(forward - strike);
  b.sqrt_T = std::sqrt(T);
  if (b.a == 0) {
    sigma = b.target * sqrt2pi / b.sqrt_T;
    return true;
  }
  b.lo = b.target * sqrt2pi;
  b.hi = sqrt2pi * (b.target + 0.5 * b.a);
  return false;
}

// Newton-Raphson in s from the at-the-money approximation, to |step| <= 1e-15 s, falling back
// to bisection whenever a step leaves the bracket (far from the money the density at a / s
// underflows and the first steps would).
inline SolverResult careful_newton_implied_vol(double price, double forward, double strike, double T, double q) {
  double sigma;
  Bracket b;
  if (settle(price, forward, strike, T, q, sigma, b)) return {sigma, true};
  double lo = b.lo, hi = b.hi, s = b.lo;
  for (int iteration = 0; iteration < 100; ++iteration) {
    const auto [value, vega] = time_value_and_vega(b.a, s);
    const double f = value - b.target;
    if (f < 0) lo = s; else hi = s;
    double next = s - f / vega;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const double step = next - s;
    s = next;
    if (std::fabs(step) <= 1e-15 * s) return {s / b.sqrt_T, true};
  }
  return {s / b.sqrt_T, false};
}

// boost::math::tools::newton_raphson_iterate on the same time value and bracket, to full
// digits. Lets Boost's exceptions through.
inline SolverResult boost_newton_implied_vol(double price, double forward, double strike, double T, double q) {
  double sigma;
  Bracket b;
  if (settle(price, forward, strike, T, q, sigma, b)) return {sigma, true};
  const double a = b.a, target = b.target;
  const auto f = [a, target](double s) {
    const auto [value, vega] = time_value_and_vega(a, s);
    return std::make_pair(value - target, vega);
  };
  const std::uintmax_t max_iterations = 100;
  std::uintmax_t iterations = max_iterations;
  const double s = boost::math::tools::newton_raphson_iterate(f, b.lo, b.lo, b.hi,
                                                              std::numeric_limits<double>::digits, iterations);
  return {s / b.sqrt_T, iterations < max_iterations};
}

}  // namespace telmarok_peers

#endif
