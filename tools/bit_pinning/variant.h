// The numerical functions of one build of the numerics, as a loaded variant hands them out.
#ifndef TELMAROK_TOOLS_BIT_PINNING_VARIANT_H
#define TELMAROK_TOOLS_BIT_PINNING_VARIANT_H

extern "C" {

struct TelmarokVariant {
  double (*erf_cody)(double);
  double (*erfc_cody)(double);
  double (*erfcx_cody)(double);
  double (*norm_pdf)(double);
  double (*norm_cdf)(double);
  double (*inverse_norm_cdf)(double);
  double (*normalised_bachelier)(double);
  double (*phi_tilde)(double);
  double (*inv_phi_tilde)(double);
  double (*bachelier)(double forward, double strike, double sigma, double T, double q);
  double (*telmarok)(double price, double forward, double strike, double T, double q);
};

// The one entry point of a variant module.
const TelmarokVariant* telmarok_variant();
typedef const TelmarokVariant* (*TelmarokVariantEntry)();

}  // extern "C"

#endif
