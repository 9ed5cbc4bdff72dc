#include <cmath>
#include <limits>

#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/pricingengines/blackformula.hpp>

#include "contenders.h"

namespace bench::quantlib {
namespace {

const QuantLib::CumulativeNormalDistribution cumulative_normal;
const QuantLib::InverseCumulativeNormal inverse_cumulative_normal;

QuantLib::Option::Type option_type(double q) { return q < 0 ? QuantLib::Option::Put : QuantLib::Option::Call; }

}  // namespace

double norm_cdf(double x) { return cumulative_normal(x); }
double inverse_norm_cdf(double u) { return inverse_cumulative_normal(u); }

double bachelier(double forward, double strike, double sigma, double T, double q) {
  return QuantLib::bachelierBlackFormula(option_type(q), strike, forward, std::fabs(sigma) * std::sqrt(T));
}

// QuantLib reports a price it cannot invert by throwing; that path is not timed when the
// benchmark's cases never take it, which main checks before timing.
double implied_vol(double price, double forward, double strike, double T, double q) {
  try {
    return QuantLib::bachelierBlackFormulaImpliedVol(option_type(q), strike, forward, T, price);
  } catch (...) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace bench::quantlib
