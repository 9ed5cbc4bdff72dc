// The scalar instantiation of the normalised Bachelier function and PhiTilde.
#include "numerics/normalised_bachelier.h"

#include "numerics/internal.h"

namespace telmarok {

double normalised_bachelier(double x) { return normalised::normalised_bachelier(x); }
double phi_tilde(double x) { return normalised::phi_tilde(x); }

}  // namespace telmarok
