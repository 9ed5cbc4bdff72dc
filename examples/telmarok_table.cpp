// telmarok_table LIBRARY
//
// Loads Telmarok (Telmarok.xll on Windows, libtelmarok.so on Linux), looks its exports up by
// name and prints a few Bachelier prices, the implied normal volatilities recovered from them,
// and some values of the special functions underneath. Every number is printed as the shortest
// text that reads back as the same double (0.007, not 0.0070000000000000001); the last column
// says whether the volatility recovered is the one that priced the option, bit for bit, or how
// many units in the last place it is away.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// The shortest text that reads back as x.
std::string shortest(double x) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, x);
  return std::string(text, end.ptr);
}

// "exact" when a and b are the same double, else their distance in units in the last place.
std::string round_trip(double got, double wanted) {
  std::uint64_t g, w;
  std::memcpy(&g, &got, sizeof g);
  std::memcpy(&w, &wanted, sizeof w);
  if (g == w) return "exact";
  if ((g >> 63) != (w >> 63) || got != got) return "not the same number";
  const std::uint64_t ulps = g > w ? g - w : w - g;
  return (got > wanted ? "+" : "-") + std::to_string(ulps) + (ulps == 1 ? " ulp" : " ulps");
}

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
  std::printf("  %-4s %7s %7s %6s %5s  %-22s  %-24s  %s\n", "", "forward", "strike", "sigma", "T", "Bachelier price",
              "Telmarok (implied sigma)", "round trip");
  const Option options[] = {
      {100, 90, 20, 1, 1}, {100, 100, 20, 1, 1}, {100, 110, 20, 1, 1}, {100, 110, 20, 1, -1},
      {100, 40, 5, 0.5, -1}, {0.02, 0.025, 0.007, 2, 1},
  };
  for (const Option& o : options) {
    const double price = bachelier(o.forward, o.strike, o.sigma, o.T, o.q);
    const double sigma = implied(price, o.forward, o.strike, o.T, o.q);
    std::printf("  %-4s %7s %7s %6s %5s  %-22s  %-24s  %s\n", o.q < 0 ? "put" : "call", shortest(o.forward).c_str(),
                shortest(o.strike).c_str(), shortest(o.sigma).c_str(), shortest(o.T).c_str(), shortest(price).c_str(),
                shortest(sigma).c_str(), round_trip(sigma, o.sigma).c_str());
  }
  std::printf("  NormCdf(1.96)            = %s\n", shortest(norm_cdf(1.96)).c_str());
  std::printf("  inverse_norm_cdf(0.975)  = %s\n", shortest(inverse_norm_cdf(0.975)).c_str());
  std::printf("  erf_cody(0.5)            = %s\n", shortest(erf(0.5)).c_str());
  std::printf("  PhiTilde(-1)             = %s\n", shortest(phi_tilde(-1.0)).c_str());
  std::printf("  InvPhiTilde(PhiTilde(-1))= %s\n", shortest(inv_phi_tilde(phi_tilde(-1.0))).c_str());
  return 0;
}
