// The scalar instantiation of the sensitivities of the Bachelier price (greeks.h), the present
// value and its inverse, and the sensitivities of the implied volatility. Each single function
// computes what BachelierGreeks computes for it, so the two give the same bits.
#include "numerics/greeks.h"


#include "numerics/internal.h"

namespace telmarok {

double bachelier_delta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_delta(forward, strike, sigma, T, q);
}
double bachelier_dual_delta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_dual_delta(forward, strike, sigma, T, q);
}
double bachelier_gamma(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_gamma(forward, strike, sigma, T, q);
}
double bachelier_vega(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_vega(forward, strike, sigma, T, q);
}
double bachelier_theta(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_theta(forward, strike, sigma, T, q);
}
double bachelier_vanna(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_vanna(forward, strike, sigma, T, q);
}
double bachelier_volga(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_volga(forward, strike, sigma, T, q);
}
double bachelier_digital(double forward, double strike, double sigma, double T, double q) {
  return sensitivity::bachelier_digital(forward, strike, sigma, T, q);
}

void bachelier_greeks(double forward, double strike, double sigma, double T, double q, double out[9]) {
  sensitivity::bachelier_greeks(forward, strike, sigma, T, q, out);
}

double bachelier_pv(double forward, double strike, double sigma, double T, double q, double discount) {
  return sensitivity::bachelier_pv(forward, strike, sigma, T, q, discount);
}

double implied_normal_volatility_pv(double pv, double forward, double strike, double T, double q,
                                    double discount) {
  return sensitivity::implied_volatility_pv(pv, forward, strike, T, q, discount);
}

void implied_volatility_derivatives(double price, double forward, double strike, double T, double q,
                                    double out[5]) {
  sensitivity::implied_volatility_derivatives(price, forward, strike, T, q, out);
}

}  // namespace telmarok
