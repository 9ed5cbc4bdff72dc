// The scalar instantiation of the Bachelier price.
#include "numerics/bachelier.h"

#include "numerics/internal.h"

namespace telmarok {

double bachelier(double forward, double strike, double sigma, double T, double q) {
  return option::bachelier(forward, strike, sigma, T, q);
}

}  // namespace telmarok
