// The scalar instantiation of Cody's erf, erfc and erfcx.
#include "numerics/erf_cody.h"
#include "numerics/internal.h"

namespace telmarok {

double calerf(double x, int selector) {
  if (selector == 0) return cody::calerf<0>(x);
  if (selector == 1) return cody::calerf<1>(x);
  return cody::calerf<2>(x);
}

double cody_erf(double x) { return cody::calerf<0>(x); }
double cody_erfc(double x) { return cody::calerf<1>(x); }
double cody_erfcx(double x) { return cody::calerf<2>(x); }

}  // namespace telmarok
