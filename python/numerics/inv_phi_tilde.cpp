// The scalar instantiation of the inverse of PhiTilde.
#include "numerics/inv_phi_tilde.h"

#include "numerics/internal.h"

namespace telmarok {

double inverse_phi_tilde(double v) { return inverse::inverse_phi_tilde(v); }

}  // namespace telmarok
