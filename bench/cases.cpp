#include "cases.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace bench {
namespace {

// Undiscounted Bachelier price in long double, from the double inputs. The time value is
// evaluated on the left half, s * (phi(x) + x Phi(x)) with x = -|F - K| / s, where the
// relative cancellation is about x^2: some 900 at the edge of the set, which long double's
// 64-bit mantissa absorbs with room to spare for a double result.
double reference_price(double forward, double strike, double sigma, double T, double q) {
  const long double s = static_cast<long double>(sigma) * std::sqrt(static_cast<long double>(T));
  const long double d = static_cast<long double>(forward) - static_cast<long double>(strike);
  const long double r = q < 0 ? -d : d;
  const long double x = -std::fabs(d) / s;
  const long double phi = std::exp(-0.5L * x * x) / std::sqrt(2.0L * 3.141592653589793238462643383279502884L);
  const long double cdf = 0.5L * std::erfc(-x / std::sqrt(2.0L));
  const long double time_value = s * (phi + x * cdf);
  return static_cast<double>((r > 0 ? r : 0.0L) + time_value);
}

double log_uniform(std::mt19937_64& rng, double lo, double hi) {
  std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
  return std::exp(u(rng));
}

}  // namespace

std::vector<OptionCase> make_option_cases(std::size_t n, std::uint64_t seed, double max_distance) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> moneyness(0.0, max_distance);
  std::vector<OptionCase> cases;
  cases.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    OptionCase c{};
    c.q = (k & 1) ? -1.0 : 1.0;
    c.otm = (k & 2) != 0;
    c.sigma = log_uniform(rng, 1e-4, 1e3);
    c.T = log_uniform(rng, 1.0 / 365.0, 30.0);
    c.forward = log_uniform(rng, 1e-2, 1e4);
    const double distance = moneyness(rng) * c.sigma * std::sqrt(c.T);
    // A call is out of the money above the forward, a put below it.
    const bool strike_above = (c.q > 0) == c.otm;
    c.strike = strike_above ? c.forward + distance : c.forward - distance;
    c.price = reference_price(c.forward, c.strike, c.sigma, c.T, c.q);
    cases.push_back(c);
  }
  std::shuffle(cases.begin(), cases.end(), rng);
  return cases;
}

std::vector<double> make_uniform(std::size_t n, double lo, double hi, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> xs(n);
  for (double& x : xs) x = u(rng);
  return xs;
}

std::vector<double> make_positive_bit_patterns(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> xs(n);
  for (double& x : xs) {
    const std::uint64_t bits = 1 + rng() % 0x7fefffffffffffffULL;  // (0, DBL_MAX]
    std::memcpy(&x, &bits, sizeof x);
  }
  return xs;
}

std::vector<double> make_probabilities(std::size_t n, double zlo, double zhi, std::uint64_t seed) {
  std::vector<double> us = make_uniform(n, zlo, zhi, seed);
  for (double& u : us) u = static_cast<double>(0.5L * std::erfc(-static_cast<long double>(u) / std::sqrt(2.0L)));
  return us;
}

std::vector<double> phi_tilde_values(const std::vector<OptionCase>& cases) {
  std::vector<double> vs;
  vs.reserve(cases.size());
  for (const OptionCase& c : cases) {
    const double r = c.q < 0 ? c.strike - c.forward : c.forward - c.strike;
    const double intrinsic = r > 0 ? r : 0.0;
    const double a = std::fabs(c.forward - c.strike);
    if (a > 0 && c.price > intrinsic) vs.push_back((intrinsic - c.price) / a);
  }
  return vs;
}

std::vector<double> phi_tilde_arguments(const std::vector<OptionCase>& cases) {
  std::vector<double> xs;
  xs.reserve(cases.size());
  for (const OptionCase& c : cases) {
    const double x = -std::fabs(c.forward - c.strike) / (c.sigma * std::sqrt(c.T));
    if (x < 0) xs.push_back(xs.size() % 2 ? -x : x);
  }
  return xs;
}

}  // namespace bench
