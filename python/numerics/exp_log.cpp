// The scalar instantiation of the library's own exp and log.
#include "numerics/exp_log.h"

#include "numerics/internal.h"

namespace telmarok {

double exp(double x) { return exp_log::exp(x); }
double log(double x) { return exp_log::log(x); }

}  // namespace telmarok
