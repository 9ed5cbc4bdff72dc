#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/tools/roots.hpp>

#include "contenders.h"

namespace bench::boost_math {
namespace {

using no_promotion = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

const boost::math::normal_distribution<double> standard_normal;
const boost::math::normal_distribution<double, no_promotion> standard_normal_double;

constexpr double sqrt2 = 1.4142135623730951;
constexpr double inv_sqrt2pi = 0.3989422804014327;
constexpr double sqrt2pi = 2.5066282746310007;

}  // namespace

double erf(double x) { return boost::math::erf(x); }
double erfc(double x) { return boost::math::erfc(x); }
double norm_cdf(double x) { return boost::math::cdf(standard_normal, x); }
double inverse_norm_cdf(double u) { return boost::math::quantile(standard_normal, u); }
double erf_double(double x) { return boost::math::erf(x, no_promotion()); }
double erfc_double(double x) { return boost::math::erfc(x, no_promotion()); }
double norm_cdf_double(double x) { return boost::math::cdf(standard_normal_double, x); }
double inverse_norm_cdf_double(double u) { return boost::math::quantile(standard_normal_double, u); }

double implied_vol_newton(double price, double forward, double strike, double T, double q) {
  const double r = q < 0 ? strike - forward : forward - strike;
  const double intrinsic = r > 0 ? r : 0.0;
  if (!(price > intrinsic)) return price == intrinsic ? 0.0 : -1.7976931348623157e308;
  const double target = price - intrinsic;
  const double a = std::fabs(forward - strike);
  const double sqrt_T = std::sqrt(T);
  if (a == 0) return target * sqrt2pi / sqrt_T;

  // The same time value, bracket and start as the hand-written Newton beside it.
  const auto f = [a, target](double s) {
    const double x = -a / s;
    const double density = std::exp(-0.5 * x * x) * inv_sqrt2pi;
    const double cdf = 0.5 * std::erfc(-x / sqrt2);
    return std::make_pair(s * (x * cdf + density) - target, density);
  };
  const double lo = target * sqrt2pi;
  const double hi = sqrt2pi * (target + 0.5 * a);
  std::uintmax_t max_iterations = 1000;
  try {
    return boost::math::tools::newton_raphson_iterate(f, lo, lo, hi, std::numeric_limits<double>::digits,
                                                      max_iterations) / sqrt_T;
  } catch (...) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace bench::boost_math
