#include <cmath>

#include "contenders.h"

namespace bench::stdlib {
namespace {

constexpr double sqrt2 = 1.4142135623730951;
constexpr double inv_sqrt2pi = 0.3989422804014327;
constexpr double sqrt2pi = 2.5066282746310007;

// Time value of an option a = |F - K| away from the money at total standard deviation s,
// and its derivative in s (the density at a / s).
struct TimeValue {
  double value;
  double vega;
};

TimeValue time_value(double a, double s) {
  const double x = -a / s;
  const double density = std::exp(-0.5 * x * x) * inv_sqrt2pi;
  const double cdf = 0.5 * std::erfc(-x / sqrt2);
  return {s * (x * cdf + density), density};
}

}  // namespace

double erf(double x) { return std::erf(x); }
double erfc(double x) { return std::erfc(x); }
double norm_cdf(double x) { return 0.5 * std::erfc(-x / sqrt2); }

double bachelier(double forward, double strike, double sigma, double T, double q) {
  const double s = std::fabs(sigma) * std::sqrt(T);
  const double x = (q < 0 ? strike - forward : forward - strike) / s;
  return s * (x * (0.5 * std::erfc(-x / sqrt2)) + std::exp(-0.5 * x * x) * inv_sqrt2pi);
}

namespace {

// Safeguarded Newton-Raphson on the time value in the total standard deviation s. The time
// value is convex and increasing in s, from 0 up to s / sqrt(2 pi) - a / 2 and above, so the
// at-the-money approximation target * sqrt(2 pi) lies below the root and
// sqrt(2 pi) * (target + a / 2) above it. Far from the money the first Newton steps leave that
// bracket (the density at a / s underflows) and bisection takes over until they stay inside.
// On the price itself Newton then crawls down from above, the price being exponentially
// steep in 1 / s: up to some 500 steps on these inputs, hence the generous cap. On the
// logarithm of the price the same bracket needs fewer than 70.
template <bool on_log>
double newton(double price, double forward, double strike, double T, double q) {
  const double r = q < 0 ? strike - forward : forward - strike;
  const double intrinsic = r > 0 ? r : 0.0;
  if (!(price > intrinsic)) return price == intrinsic ? 0.0 : -1.7976931348623157e308;
  const double target = price - intrinsic;
  const double a = std::fabs(forward - strike);
  const double sqrt_T = std::sqrt(T);
  if (a == 0) return target * sqrt2pi / sqrt_T;

  const double log_target = on_log ? std::log(target) : 0.0;
  double lo = target * sqrt2pi;
  double hi = sqrt2pi * (target + 0.5 * a);
  double s = lo;
  for (int iteration = 0; iteration < 1000; ++iteration) {
    const TimeValue tv = time_value(a, s);
    if (tv.value < target) lo = s; else hi = s;
    double next = on_log ? s - (std::log(tv.value) - log_target) * tv.value / tv.vega
                         : s - (tv.value - target) / tv.vega;
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    const double step = next - s;
    s = next;
    if (std::fabs(step) <= 1e-15 * s) break;
  }
  return s / sqrt_T;
}

}  // namespace

double implied_vol_newton(double price, double forward, double strike, double T, double q) {
  return newton<false>(price, forward, strike, T, q);
}

double implied_vol_newton_log(double price, double forward, double strike, double T, double q) {
  return newton<true>(price, forward, strike, T, q);
}

}  // namespace bench::stdlib
