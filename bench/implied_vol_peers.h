// The iterative implied normal volatility solvers that a user writes without Telmarok, with
// nothing but the standard library. The benchmark times them and the accuracy report
// (tools/accuracy_report) measures their errors: both include this one definition.
#ifndef TELMAROK_BENCH_IMPLIED_VOL_PEERS_H
#define TELMAROK_BENCH_IMPLIED_VOL_PEERS_H

#include <cmath>

namespace telmarok_peers {

constexpr double sqrt2 = 1.4142135623730951;
constexpr double inv_sqrt2pi = 0.3989422804014327;
constexpr double sqrt2pi = 2.5066282746310007;

// Every solver gives up after this many steps and returns where it stands, flagged as not
// converged. On the price itself Newton crawls down from above far from the money (the
// price is exponentially steep in 1 / s): some 500 steps on the benchmark's options, so a
// smaller cap would stop a correct search before its tolerance.
constexpr int max_iterations = 1000;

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
struct TimeValue {
  double value;
  double vega;
};

inline TimeValue time_value_and_vega(double a, double s) {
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
// underflows and the first steps would). on_log iterates on the logarithm of the time value
// instead, which needs fewer than 70 steps on the same bracket.
template <bool on_log>
SolverResult newton_implied_vol(double price, double forward, double strike, double T, double q) {
  double sigma;
  Bracket b;
  if (settle(price, forward, strike, T, q, sigma, b)) return {sigma, true};
  const double log_target = on_log ? std::log(b.target) : 0.0;
  double lo = b.lo, hi = b.hi, s = b.lo;
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    const TimeValue tv = time_value_and_vega(b.a, s);
    if (tv.value < b.target) lo = s; else hi = s;
    double next = on_log ? s - (std::log(tv.value) - log_target) * tv.value / tv.vega
                         : s - (tv.value - b.target) / tv.vega;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const double step = next - s;
    s = next;
    if (std::fabs(step) <= 1e-15 * s) return {s / b.sqrt_T, true};
  }
  return {s / b.sqrt_T, false};
}

// The careful user's solver: Newton on the price itself.
inline SolverResult careful_newton_implied_vol(double price, double forward, double strike, double T, double q) {
  return newton_implied_vol<false>(price, forward, strike, T, q);
}

}  // namespace telmarok_peers

#endif
