// The numerical core as plain C++ functions of doubles. The exports of telmarok.h are thin
// wrappers of these (exports.cpp), and the functions here call one another, never an export.
// Nothing here touches the x87 control word, and nothing depends on it.
#ifndef TELMAROK_NUMERICS_INTERNAL_H
#define TELMAROK_NUMERICS_INTERNAL_H

namespace telmarok {

constexpr double EPSILON = 0x1.0000000000000p-52;           // DBL_EPSILON, 2^-52
constexpr double SMALLEST_NORMAL = 0x1.0000000000000p-1022;  // DBL_MIN, 2^-1022

// The library's own exponential and natural logarithm (exp_log.cpp): within 0.52 ulp over the
// whole double range, and the same bits on every machine. Every function here uses them, never
// the platform's.
double exp(double x);
double log(double x);

// Cody's CALERF: selector 0 gives erf(x), 1 erfc(x), 2 exp(x*x)*erfc(x); and the three with
// the selector fixed.
double calerf(double x, int selector);
double cody_erf(double x);
double cody_erfc(double x);
double cody_erfcx(double x);

// The standard normal density, distribution function and its inverse.
double normal_density(double x);
double normal_cdf(double x);
double inverse_normal_cdf(double u);

// x*Phi(x) + phi(x): the Bachelier price in units of the total standard deviation.
double normalised_bachelier(double x);

// PhiTilde(x) = Phi(x) + phi(x)/x and its inverse.
double phi_tilde(double x);
double inverse_phi_tilde(double v);

// The undiscounted Bachelier price of a call (q >= 0) or a put (q < 0), and the implied normal
// volatility of such a price (0 at the intrinsic value, -DBL_MAX below it).
double bachelier(double forward, double strike, double sigma, double T, double q);
double implied_normal_volatility(double price, double forward, double strike, double T, double q);

}  // namespace telmarok

#endif
