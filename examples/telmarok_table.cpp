// telmarok_table LIBRARY
//
// Loads Telmarok (Telmarok.xll on Windows, libtelmarok.so on Linux), looks its exports up by
// name and prints a few Bachelier prices, the implied normal volatilities recovered from them,
// and some values of the special functions underneath.
#include <cstdio>

#include "examples/telmarok_library.h"

namespace {

#if defined(_WIN64)
const char* const platform = "64-bit Windows";
#elif defined(_WIN32)
const char* const platform = "32-bit Windows";
#else
const char* const platform = "Linux";
#endif

struct Option {
  double forward, strike, sigma, T, q;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  using namespace telmarok_example;
  const TelmarokLibrary library(argv[1]);
  if (!library.loaded()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], library.error().c_str());
    return 1;
  }
  const auto bachelier = library.function<Function5>("Bachelier");
  const auto implied = library.function<Function5>("Telmarok");
  const auto norm_cdf = library.function<Function1>("NormCdf");
  const auto inverse_norm_cdf = library.function<Function1>("inverse_norm_cdf");
  const auto erf = library.function<Function1>("erf_cody");
  const auto phi_tilde = library.function<Function1>("PhiTilde");
  const auto inv_phi_tilde = library.function<Function1>("InvPhiTilde");
  if (!bachelier || !implied || !norm_cdf || !inverse_norm_cdf || !erf || !phi_tilde || !inv_phi_tilde) {
    std::fprintf(stderr, "%s lacks an export\n", argv[1]);
    return 1;
  }

  std::printf("%s, %s\n", platform, library.file_name().c_str());
  std::printf("  %-4s %7s %7s %6s %5s  %-22s  %s\n", "", "forward", "strike", "sigma", "T", "Bachelier price",
              "Telmarok (implied sigma)");
  const Option options[] = {
      {100, 90, 20, 1, 1}, {100, 100, 20, 1, 1}, {100, 110, 20, 1, 1}, {100, 110, 20, 1, -1},
      {100, 40, 5, 0.5, -1}, {0.02, 0.025, 0.007, 2, 1},
  };
  for (const Option& o : options) {
    const double price = bachelier(o.forward, o.strike, o.sigma, o.T, o.q);
    const double sigma = implied(price, o.forward, o.strike, o.T, o.q);
    std::printf("  %-4s %7g %7g %6g %5g  %-22.17g  %.17g\n", o.q < 0 ? "put" : "call", o.forward, o.strike,
                o.sigma, o.T, price, sigma);
  }
  std::printf("  NormCdf(1.96)            = %.17g\n", norm_cdf(1.96));
  std::printf("  inverse_norm_cdf(0.975)  = %.17g\n", inverse_norm_cdf(0.975));
  std::printf("  erf_cody(0.5)            = %.17g\n", erf(0.5));
  std::printf("  PhiTilde(-1)             = %.17g\n", phi_tilde(-1.0));
  std::printf("  InvPhiTilde(PhiTilde(-1))= %.17g\n", inv_phi_tilde(phi_tilde(-1.0)));
  return 0;
}
