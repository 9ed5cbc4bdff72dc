// The scalar instantiation of the implied normal volatility.
#include "numerics/implied_volatility.h"

#include "numerics/internal.h"

namespace telmarok {

double implied_normal_volatility(double price, double forward, double strike, double T, double q) {
  return option::implied_volatility(price, forward, strike, T, q);
}

}  // namespace telmarok
