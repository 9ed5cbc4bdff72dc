// The exports of telmarok.h. Each numerical one calls the numerical core once, by its internal
// name: no export calls another, so a program's own function of an export's name (NormCdf,
// Bachelier, ...) is never called by the library.
//
// No export touches the x87 control word: the numerics, exp and log included, compute in SSE2
// on every target, and the x87 registers carry only the return value of a 32-bit call, which
// loading and storing leave exact under any precision control. A caller at 53-bit precision
// (as Windows starts Excel) gets the bits of one at 64-bit; tests/target_agreement checks both.
#include "numerics/internal.h"
#include "numerics/telmarok.h"

extern "C" {

const char* TELMAROK_CALL telmarok_version(void) { return TELMAROK_VERSION_STRING; }

double TELMAROK_CALL erf_cody(double x) {
  return telmarok::cody_erf(x);
}

double TELMAROK_CALL erfc_cody(double x) {
  return telmarok::cody_erfc(x);
}

double TELMAROK_CALL erfcx_cody(double x) {
  return telmarok::cody_erfcx(x);
}

double TELMAROK_CALL NormPdf(double x) {
  return telmarok::normal_density(x);
}

double TELMAROK_CALL NormCdf(double x) {
  return telmarok::normal_cdf(x);
}

double TELMAROK_CALL norm_cdf(double x) {
  return telmarok::normal_cdf(x);
}

double TELMAROK_CALL inverse_norm_cdf(double u) {
  return telmarok::inverse_normal_cdf(u);
}

double TELMAROK_CALL DblEpsilon(void) {
  return telmarok::EPSILON;
}

double TELMAROK_CALL DblMin(void) {
  return telmarok::SMALLEST_NORMAL;
}

double TELMAROK_CALL PhiTilde(double x) {
  return telmarok::phi_tilde(x);
}

double TELMAROK_CALL InvPhiTilde(double v) {
  return telmarok::inverse_phi_tilde(v);
}

double TELMAROK_CALL Bachelier(double forward, double strike, double sigma, double T, double q) {
  return telmarok::bachelier(forward, strike, sigma, T, q);
}

double TELMAROK_CALL Telmarok(double price, double forward, double strike, double T, double q) {
  return telmarok::implied_normal_volatility(price, forward, strike, T, q);
}

double TELMAROK_CALL telmarok_exp(double x) {
  return telmarok::exp(x);
}

double TELMAROK_CALL telmarok_log(double x) {
  return telmarok::log(x);
}

}  // extern "C"
