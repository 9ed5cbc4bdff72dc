// The entry point of a variant DLL: the numerics, the library's own exp and log among them,
// compiled with the flags of one variant.
#include "tools/bit_pinning/variant.h"

#include "numerics/internal.h"
#include "numerics/telmarok.h"

namespace {

// The functions as the driver calls them, with the compiler's own calling convention.
double erf_(double x) { return erf_cody(x); }
double erfc_(double x) { return erfc_cody(x); }
double erfcx_(double x) { return erfcx_cody(x); }
double norm_pdf(double x) { return NormPdf(x); }
double norm_cdf_(double x) { return norm_cdf(x); }
double inverse_norm_cdf_(double u) { return inverse_norm_cdf(u); }
double normalised_bachelier(double x) { return telmarok::normalised_bachelier(x); }
double phi_tilde(double x) { return PhiTilde(x); }
double inv_phi_tilde(double v) { return InvPhiTilde(v); }
double bachelier(double f, double k, double sigma, double t, double q) { return Bachelier(f, k, sigma, t, q); }
double telmarok_(double p, double f, double k, double t, double q) { return Telmarok(p, f, k, t, q); }

}  // namespace

extern "C" __declspec(dllexport) const TelmarokVariant* telmarok_variant() {
  static const TelmarokVariant variant = {
      erf_,      erfc_,         erfcx_,    norm_pdf,  norm_cdf_, inverse_norm_cdf_,
      normalised_bachelier, phi_tilde, inv_phi_tilde, bachelier, telmarok_,
  };
  return &variant;
}
