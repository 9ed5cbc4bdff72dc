// The exports of telmarok.h. Each numerical one holds the x87 precision guard for the length of
// the call and calls the numerical core once, by its internal name: no export calls another,
// so the guard stands once per call into the library, and a program's own function of an
// export's name (NormCdf, Bachelier, ...) is never called by the library.
#include "numerics/internal.h"
#include "numerics/telmarok.h"
#include "numerics/x87_precision.h"

using telmarok::ExtendedX87Precision;

extern "C" {

const char* TELMAROK_CALL telmarok_version(void) { return TELMAROK_VERSION_STRING; }

double TELMAROK_CALL erf_cody(double x) {
  const ExtendedX87Precision precision;
  return telmarok::cody_erf(x);
}

double TELMAROK_CALL erfc_cody(double x) {
  const ExtendedX87Precision precision;
  return telmarok::cody_erfc(x);
}

double TELMAROK_CALL erfcx_cody(double x) {
  const ExtendedX87Precision precision;
  return telmarok::cody_erfcx(x);
}

double TELMAROK_CALL NormPdf(double x) {
  const ExtendedX87Precision precision;
  return telmarok::normal_density(x);
}

double TELMAROK_CALL NormCdf(double x) {
  const ExtendedX87Precision precision;
  return telmarok::normal_cdf(x);
}

double TELMAROK_CALL norm_cdf(double x) {
  const ExtendedX87Precision precision;
  return telmarok::normal_cdf(x);
}

double TELMAROK_CALL inverse_norm_cdf(double u) {
  const ExtendedX87Precision precision;
  return telmarok::inverse_normal_cdf(u);
}

double TELMAROK_CALL DblEpsilon(void) {
  const ExtendedX87Precision precision;
  return telmarok::EPSILON;
}

double TELMAROK_CALL DblMin(void) {
  const ExtendedX87Precision precision;
  return telmarok::SMALLEST_NORMAL;
}

double TELMAROK_CALL PhiTilde(double x) {
  const ExtendedX87Precision precision;
  return telmarok::phi_tilde(x);
}

double TELMAROK_CALL InvPhiTilde(double v) {
  const ExtendedX87Precision precision;
  return telmarok::inverse_phi_tilde(v);
}

double TELMAROK_CALL Bachelier(double forward, double strike, double sigma, double T, double q) {
  const ExtendedX87Precision precision;
  return telmarok::bachelier(forward, strike, sigma, T, q);
}

double TELMAROK_CALL Telmarok(double price, double forward, double strike, double T, double q) {
  const ExtendedX87Precision precision;
  return telmarok::implied_normal_volatility(price, forward, strike, T, q);
}

double TELMAROK_CALL telmarok_exp(double x) {
  const ExtendedX87Precision precision;
  return telmarok::exp(x);
}

double TELMAROK_CALL telmarok_log(double x) {
  const ExtendedX87Precision precision;
  return telmarok::log(x);
}

}  // extern "C"
