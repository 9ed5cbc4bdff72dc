// The inverse of PhiTilde(x) = Phi(x) + phi(x)/x: a rational starting value and one
// third-order Householder step, with no iteration.
//
// Evaluated in double precision in the order written (no contraction, no reassociation).
#include <cmath>
#include <limits>

#include "numerics/coefficients.h"
#include "numerics/internal.h"

using namespace telmarok::starting_forms;
using telmarok::K0;

namespace {

double starting_value(double v) {
  if (v < FORM_B_FROM) {  // form A; the threshold itself goes to form B
    const double r = 1.0 / (v - 0.5);
    const double t = r * r;
    const double a =
        FORM_A_NUM[0] - (FORM_A_NUM[1] - (FORM_A_NUM[2] - t * FORM_A_NUM[3]) * t) * t;
    const double b = 1.0 - (FORM_A_DEN[0] - (FORM_A_DEN[1] - t * FORM_A_DEN[2]) * t) * t;
    return ((a / b) * t + K0) * r;
  }
  // Form B, FORM_B_FROM <= v < 0, and NaN.
  const double u = std::sqrt(-telmarok::log(-v));
  const double a =
      FORM_B_NUM[0] - (FORM_B_NUM[1] - (u * FORM_B_NUM[3] + FORM_B_NUM[2]) * u) * u;
  const double b = 1.0 - ((u * FORM_B_DEN[2] + FORM_B_DEN[1]) * u + FORM_B_DEN[0]) * u;
  return a / b;
}

}  // namespace

namespace telmarok {

double inverse_phi_tilde(double v) {
  // PhiTilde(-x) = 1 - PhiTilde(x), and 1 - v < 0: one level of recursion at most.
  if (v > 1.0) return -inverse_phi_tilde(1.0 - v);
  // No x gives a value in [0, 1]. A NaN fails both tests and comes out of the step as NaN.
  if (v >= 0.0) return std::numeric_limits<double>::quiet_NaN();

  const double x = starting_value(v);

  // One Householder step of order 3 on g(x) = PhiTilde(x) - v, in the cleared form of
  // n*(1 + n*(g''/g')/2)/(1 + n*(g''/g' + n*(g'''/g')/6)) with the Newton step n = q*x^2.
  const double b = normalised_bachelier(x);
  // The density with its own rounding, (x*-0.5)*x; not the (x*x)*-0.5 of the Bachelier
  // function.
  const double p = telmarok::exp((x * -0.5) * x) * K0;
  const double q = (b / x - v) / p;  // residual PhiTilde(x) - v over phi(x)
  const double x2 = x * x;
  const double h = q * x;
  const double numerator = ((q * 3.0) * x2) * (2.0 - (x2 + 2.0) * h);
  const double denominator = ((((x2 + 3.0) * h - 6.0) * x + q * 6.0) * x - 12.0) * h + 6.0;
  const double correction = numerator / denominator;
  // Near the most negative doubles x0 = K0/(v - 0.5) is subnormal and already the answer,
  // but the residual overflows and x^2 underflows, so the step computes inf*0. A finite v
  // keeps x0 when the correction is not a number; -inf and NaN still give NaN.
  if (std::isnan(correction) && std::isfinite(v)) return x;
  return correction + x;
}

}  // namespace telmarok
