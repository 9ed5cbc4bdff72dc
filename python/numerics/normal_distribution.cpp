// The scalar instantiation of the standard normal density, distribution function and inverse.
#include "numerics/normal_distribution.h"

#include "numerics/internal.h"

namespace telmarok {

double normal_density(double x) { return normal::density(x); }
double normal_cdf(double x) { return normal::cdf(x); }
double inverse_normal_cdf(double u) { return normal::quantile(u); }

}  // namespace telmarok
