// Functions of the numerical core that the library uses internally and does not export.
#ifndef TELMAROK_NUMERICS_INTERNAL_H
#define TELMAROK_NUMERICS_INTERNAL_H

namespace telmarok {

// Cody's CALERF: selector 0 gives erf(x), 1 erfc(x), 2 exp(x*x)*erfc(x).
double calerf(double x, int selector);

// x*Phi(x) + phi(x): the Bachelier price in units of the total standard deviation.
double normalised_bachelier(double x);

}  // namespace telmarok

#endif
